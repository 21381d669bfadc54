// Internal types of the renderer stand-in: what the opaque handles of the C
// interface point to. Everything runs under the caller's lock (the program's
// bridge takes one process-wide lock around every call), so nothing here is
// synchronised itself.
#pragma once

#include <poppler.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zvcore/pdfium/fpdf_api.h"

#define ZVP_EXPORT extern "C" __attribute__((visibility("default")))

namespace zvp {

// The last error of a failed load; kept per thread (last_error.cpp).
void set_last_error(unsigned long code);
unsigned long last_error();

// Facts that poppler-glib does not expose (a page's /Rotate, whether the
// document has an interactive form), read with the object model from the
// same bytes (facts.cpp). Null when the object model cannot read the file;
// the callers then fall back to what poppler shows.
struct Facts;
struct FactsDeleter {
  void operator()(Facts* f) const;
};
using FactsPtr = std::unique_ptr<Facts, FactsDeleter>;
FactsPtr open_facts(const void* data, std::size_t size, const char* password);
int facts_form_type(Facts* facts);
// The page's rotation normalised to 0, 90, 180 or 270; none when unknown.
// Pages are counted as facts_page_count counts them.
std::optional<int> facts_rotation(Facts* facts, int page_index);
// Whether the page object or its annotation list is stored too large for
// poppler to be given the page as it is, and a copy is drawn (see
// defuse.cpp).
bool facts_page_large(Facts* facts, int page_index);

// poppler refuses a page with many more annotations than this; the page is
// drawn with the first ones.
inline constexpr std::size_t kMaxPageAnnotations = 10000;
// A page object or annotation list stored larger than the object model
// parses whole (4 MiB: hundreds of thousands of annotations) is drawn with
// fewer: poppler takes about 10 KB and 0.1 ms for each one it draws.
inline constexpr std::size_t kMaxLargePageAnnotations = 1000;

// The document again without its interactive form when its field tree is
// deeper than poppler can walk in reasonable time; none otherwise, or when
// the facts are missing (defuse.cpp).
std::optional<std::string> without_deep_form(Facts* facts);
// The number of pages the page tree holds, walked as poppler walks it but
// without following a loop; none when the object model cannot read it.
std::optional<int> facts_page_count(Facts* facts);
// Whether any object of the file body is stored too large to be parsed whole
// (true when unknown): only then can a page be large.
bool facts_any_large(Facts* facts);
// A document of the one page, without what poppler cannot be trusted with
// (see defuse.cpp); none when the page needs no change (unless `force`), or
// when the object model cannot read it.
std::optional<std::string> defused_page(Facts* facts, int page_index, bool force);

struct Dest {
  int page_index = -1;  // 0-based; -1 when it does not name a page of this document
  unsigned long view = PDFDEST_VIEW_UNKNOWN_MODE;
  // The view's parameters in PDF page space, as the destination array holds
  // them; a null value gives no parameter for the kinds with one.
  std::vector<float> params;
  // For /XYZ: which of left, top and zoom the destination sets.
  bool has_x = false, has_y = false, has_zoom = false;
};

struct Action {
  unsigned long type = PDFACTION_UNSUPPORTED;
  Dest* dest = nullptr;  // for PDFACTION_GOTO
  std::string uri;       // for PDFACTION_URI
};

struct Link {
  FS_RECTF rect{};  // PDF page space
  Dest* dest = nullptr;
  Action* action = nullptr;
};

struct Document;

struct Bookmark {
  Document* doc = nullptr;
  PopplerIndexIter* iter = nullptr;  // positioned at this entry
  std::u16string title;
  Dest* dest = nullptr;
  Action* action = nullptr;
  bool child_read = false;
  Bookmark* child = nullptr;
  bool next_read = false;
  Bookmark* next = nullptr;
};

// A page poppler is given as a document of its own.
struct DefusedPage {
  std::string bytes;
  GInputStream* stream = nullptr;
  PopplerDocument* doc = nullptr;  // null when the page is drawn as stored
};

struct Document {
  // The bytes poppler reads when they are not the caller's (a copy without
  // the interactive form).
  std::string own_bytes;
  GInputStream* stream = nullptr;
  PopplerDocument* doc = nullptr;
  FactsPtr facts;
  int page_count = 0;
  int open_forms = 0;
  // Handles the document owns and frees when it closes.
  std::deque<Dest> dests;
  std::deque<Action> actions;
  std::deque<Bookmark> bookmarks;
  std::map<int, std::vector<Link>> links;  // per page index, read once
  bool outline_read = false;
  Bookmark* outline = nullptr;
  // Every named destination, read on first use.
  GTree* named_dests = nullptr;
  // Pages checked before drawing, by index.
  std::map<int, DefusedPage> checked;

  Dest* new_dest() { return &dests.emplace_back(); }
  Action* new_action() { return &actions.emplace_back(); }
};

// A page with its display geometry: the crop box in PDF space and the
// rotation that turns it into the displayed page of width x height points.
struct Page {
  Document* doc = nullptr;
  // The page drawn and read for text: as stored, or defused.
  PopplerPage* page = nullptr;
  // The page as stored, for its links; null when poppler could not load it.
  PopplerPage* stored = nullptr;
  int index = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int rotation = 0;
  double width = 0, height = 0;

  // Displayed page (points, top-left origin, y downward) to PDF page space and back.
  void display_to_pdf(double u, double v, double& x, double& y) const;
  void pdf_to_display(double x, double y, double& u, double& v) const;
};

struct TextChar {
  char32_t code = 0;
  bool generated = false;
  bool has_box = false;
  double u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // displayed page, top-left origin
};

struct TextPage {
  Page* page = nullptr;
  std::vector<TextChar> chars;
  // Rectangles of the last FPDFText_CountRects, in PDF page space.
  std::vector<FS_RECTF> rects;
};

struct Search {
  TextPage* text = nullptr;
  std::u32string query;
  unsigned long flags = 0;
  int next_start = 0;
  int result_start = -1;
  int result_count = 0;
};

struct Bitmap {
  int width = 0;
  int height = 0;
  int format = FPDFBitmap_BGRA;
  int stride = 0;
  std::uint8_t* buffer = nullptr;
  bool owned = false;
  // Set while every pixel is known to be opaque (after a fill of the whole
  // bitmap with an opaque colour), which saves a pass over the pixels after
  // drawing.
  bool opaque = false;
};

struct FormHandle {
  Document* doc = nullptr;
};

inline Document* from(FPDF_DOCUMENT h) {
  return reinterpret_cast<Document*>(h);
}
inline Page* from(FPDF_PAGE h) {
  return reinterpret_cast<Page*>(h);
}
inline TextPage* from(FPDF_TEXTPAGE h) {
  return reinterpret_cast<TextPage*>(h);
}
inline Search* from(FPDF_SCHHANDLE h) {
  return reinterpret_cast<Search*>(h);
}
inline Link* from(FPDF_LINK h) {
  return reinterpret_cast<Link*>(h);
}
inline Dest* from(FPDF_DEST h) {
  return reinterpret_cast<Dest*>(h);
}
inline Action* from(FPDF_ACTION h) {
  return reinterpret_cast<Action*>(h);
}
inline Bookmark* from(FPDF_BOOKMARK h) {
  return reinterpret_cast<Bookmark*>(h);
}
inline Bitmap* from(FPDF_BITMAP h) {
  return reinterpret_cast<Bitmap*>(h);
}
inline FormHandle* from(FPDF_FORMHANDLE h) {
  return reinterpret_cast<FormHandle*>(h);
}

// A destination of poppler as a page index of this document (-1 when none),
// named destinations resolved.
int dest_page_index(Document& doc, const PopplerDest* dest);

}  // namespace zvp
