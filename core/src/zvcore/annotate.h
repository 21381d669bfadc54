// Annotations: page view coordinates, access to a page's annotations, the
// PDF text and date values written into them, the listing of the document
// view and its edit batch (adding markup, notes, ink and free text, moving,
// retexting and deleting).
//
// The document view works in page view coordinates: points (f32) from the
// top-left corner of the page's visible box as displayed after its rotation,
// x to the right, y downward; a rectangle is (x, y, width, height) with (x, y)
// its top-left corner. Annotations are addressed by 1-based page number and
// index in the page's /Annots array, never by object number.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zvcore/doc.h"
#include "zvcore/doc/incremental.h"
#include "zvcore/fonts.h"

namespace zv::annotate {

using StrokePoint = std::pair<float, float>;
using Stroke = std::vector<StrokePoint>;

// The strokes that keep at least two finite points, each without its
// non-finite points, in order.
std::vector<Stroke> first_drawable_stroke(const std::vector<Stroke>& strokes);

// ---- page view coordinates ------------------------------------------------

// A rectangle in page view coordinates; width and height never negative.
struct ViewRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// A rectangle in PDF user space, normalised: x0 <= x1, y0 <= y1.
struct PdfRect {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
};

struct Point {
  float x = 0;
  float y = 0;
};

// PDF rectangle to page view rectangle for a page's visible box and rotation
// (doc::page_geometry). A rotation other than 90, 180, 270 counts as 0.
ViewRect view_rect(const PdfRect& rect, const PageGeometry& page);
// Page view point to PDF user space; the inverse of view_rect's mapping.
Point pdf_point(float vx, float vy, const PageGeometry& page);
// Page view offset to PDF offset: pdf_point(dx, dy) - pdf_point(0, 0).
Point pdf_delta(float dx, float dy, const PageGeometry& page);

// ---- annotation kinds and access ----------------------------------------

// The kinds the document view can edit; the values are part of the
// interface.
enum class AnnotKind : std::uint8_t {
  Highlight = 0,
  Underline = 1,
  StrikeOut = 2,
  Note = 3,
  FreeText = 4,
  Ink = 5,
};
// The kind byte of an annotation without a kind.
inline constexpr std::uint8_t kNoKind = 255;

// The kind of a /Subtype name (without slash); exact and case-sensitive.
std::optional<AnnotKind> annotation_kind(std::string_view subtype);
// The /Subtype name of a kind, without slash.
std::string_view subtype_name(AnnotKind kind);

// The /Annots item at index, as stored (not resolved). InvalidArgument
// "no hay anotación {index} en la página" past the end.
Result<QPDFObjectHandle> annotation_entry(incremental::IncrementalEdit& edit, ObjectRef page,
                                          std::uint64_t index);

struct EditableAnnotation {
  AnnotKind kind = AnnotKind::Highlight;
  QPDFObjectHandle dict;  // a copy
};
// The gate of every move, retext and delete: the item must resolve to a
// dictionary (Parse "la anotación no es un diccionario"), of a kind
// (InvalidArgument "esa anotación no se puede cambiar desde aquí"), without
// the Locked flag 128 in an integer /F (InvalidArgument "la anotación está
// bloqueada").
Result<EditableAnnotation> editable_annotation(incremental::IncrementalEdit& edit, ObjectRef page,
                                               std::uint64_t index);

// /Rect as four numbers (references followed), normalised; none otherwise.
std::optional<PdfRect> annotation_rect(incremental::IncrementalEdit& edit, QPDFObjectHandle dict);

// Appends a reference to (number, 0) of the document to an array.
void append_reference(PdfDocument& doc, QPDFObjectHandle array, std::uint32_t number);

// Whether /F is an integer with the Locked bit (128).
bool is_locked(QPDFObjectHandle dict);

// ---- text and date values -------------------------------------------------

// A literal string of the text's bytes when every character is printable
// ASCII, tab, line feed or carriage return; else FE FF and UTF-16BE (written
// in hexadecimal form).
QPDFObjectHandle text_string_object(std::string_view text);
// A string object decoded as a PDF text string (UTF-8 out); none otherwise.
std::optional<std::string> string_object_text(QPDFObjectHandle obj);
// "D:YYYYMMDDHHmmSSZ" for the current UTC time, as a literal string.
QPDFObjectHandle pdf_date_now();

// ---- listing -----------------------------------------------------------------

// One annotation as the document view lists it.
struct AnnotationInfo {
  // /Subtype as text (invalid UTF-8 replaced); empty when absent or no name.
  std::string subtype;
  std::optional<std::string> contents;
  // Position in the page's /Annots array, counting every item.
  std::uint64_t index = 0;
  // The rectangle in page view coordinates.
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  std::uint32_t page = 0;  // from 1
  // A kind and no Locked flag.
  bool editable = false;
  std::uint8_t kind = kNoKind;
};

// Every annotation with a usable /Rect, in page order, then /Annots order.
// Fails only when the document does not open (protected documents are
// listed too).
Result<std::vector<AnnotationInfo>> list_annotations(std::span<const std::uint8_t> pdf);

// ---- edits ------------------------------------------------------------------

struct Colour {
  float r = 0;
  float g = 0;
  float b = 0;
};

// The requests of the document view, in page view coordinates, colours in
// 0..1, pages from 1, texts in UTF-8.
struct AddMarkup {
  std::vector<ViewRect> rects;  // one per marked text line
  std::uint32_t page = 1;
  Colour colour;
  std::uint8_t kind = 0;  // AnnotKind 0 highlight, 1 underline, 2 strikeout
};
struct AddNote {
  std::string text;
  std::uint32_t page = 1;
  float x = 0;  // top-left corner of the icon
  float y = 0;
  Colour colour;
};
struct AddFreeText {
  std::string text;
  std::uint32_t page = 1;
  float x = 0;  // top-left corner of the box
  float y = 0;
  float font_size = 12;
  Colour colour;
};
struct AddInk {
  std::vector<Stroke> strokes;
  std::uint32_t page = 1;
  float width = 1;
  Colour colour;
};
struct Delete {
  std::uint64_t index = 0;
  std::uint32_t page = 1;
};
struct Move {
  std::uint64_t index = 0;
  std::uint32_t page = 1;
  float dx = 0;
  float dy = 0;
};
struct SetText {
  std::string text;
  std::uint64_t index = 0;
  std::uint32_t page = 1;
};
using AnnotEdit = std::variant<AddMarkup, AddNote, AddFreeText, AddInk, Delete, Move, SetText>;

// The fonts of a batch's free texts: loaded by the first one, shared by all,
// embedded once before the batch writes.
using FreeTextFontSlot = std::optional<fonts::FontSet>;
// Fills an empty slot with the faces under the prefix "ZvAnnot".
Status fill_font_slot(FreeTextFontSlot& fonts);

// Applies the edits as one incremental update after the unchanged input, or
// fails as a whole with the first error. Deletions wait until every other
// edit is done, so indexes keep naming what the listing showed.
Result<Bytes> apply_edits(std::span<const std::uint8_t> pdf, std::span<const AnnotEdit> edits);

// ---- building blocks of the edits -------------------------------------------

// The page object of a 1-based number; InvalidArgument "la página {} no
// existe (el documento tiene {})".
Result<ObjectRef> page_ref(const incremental::IncrementalEdit& edit, std::uint32_t page);
// A page view rectangle (x, y, width, height) in user space: both corners
// mapped, smallest and largest taken.
PdfRect pdf_rect(const ViewRect& rect, const PageGeometry& page);

// The entries every created annotation starts with: /Type, /Subtype, /Rect,
// /C (clamped), /F, /P, /M, /CreationDate and a unique /NM. Write when a
// number is not finite.
Result<QPDFObjectHandle> base_annotation_dict(PdfDocument& doc, std::string_view subtype,
                                              const PdfRect& rect, const Colour& colour,
                                              ObjectRef page, int flags);
// A new Form XObject drawing ops in user space over bbox, compressed when
// that pays; Write with the encoder's message when ops hold a non-finite
// number.
Result<ObjectRef> appearance_xobject(incremental::IncrementalEdit& edit, const PdfRect& bbox,
                                     std::span<const doc::Operation> ops,
                                     QPDFObjectHandle resources);
// Appends a reference to the annotation at the end of the page's /Annots.
Status place_annotation(incremental::IncrementalEdit& edit, ObjectRef page, ObjectRef annot);

// Builds one annotation and its appearance and places it on its page.
Status create_annotation(incremental::IncrementalEdit& edit, const AddMarkup& request);
Status create_annotation(incremental::IncrementalEdit& edit, const AddNote& request);
Status create_annotation(incremental::IncrementalEdit& edit, const AddInk& request);
Status create_annotation(incremental::IncrementalEdit& edit, const AddFreeText& request,
                         FreeTextFontSlot& fonts);

// The lines of a free text, each laid out on its own: cut at line feeds (a
// carriage return before one goes with it), no line after a final line feed.
class FreeTextLines {
 public:
  FreeTextLines(fonts::FontSet& set, std::string_view text) : set_(set), rest_(text) {}
  std::optional<fonts::TextLayout> next();

 private:
  fonts::FontSet& set_;
  std::string_view rest_;
  bool done_ = false;
};

struct FreeTextBuild {
  QPDFObjectHandle dict;  // not yet placed on the page
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};
// A free-text annotation whose box has its top-left corner at (x, y) in page
// view coordinates; its appearance (and the fonts it needs the first time)
// are added to the edit.
Result<FreeTextBuild> build_free_text(incremental::IncrementalEdit& edit, fonts::FontSet& set,
                                      const PageGeometry& geometry, ObjectRef page, float x,
                                      float y, float font_size, std::string_view text,
                                      const Colour& colour);

// Adds dx to the even and dy to the odd positions of an array's numbers,
// nested arrays counted on their own; Write when a sum is not finite.
Status shift_coordinates(QPDFObjectHandle array, float dx, float dy);
// Shifts the direct /Rect, /QuadPoints and /InkList arrays, then sets /M.
Status shift_annotation(QPDFObjectHandle dict, float dx, float dy);
// /Contents to the text, then /M.
void set_contents(QPDFObjectHandle dict, std::string_view text);
// /Rect, /AP, /Contents, /M and /DA of a rebuilt free text into the existing
// dictionary, each in its place when present.
void copy_regenerated_keys(QPDFObjectHandle from, QPDFObjectHandle into);
// Removes the items at the given positions and every item that is a
// reference to one of the popups. Positions past the end are ignored.
void remove_annotation_entries(QPDFObjectHandle annots, const std::set<std::uint64_t>& positions,
                               const std::set<ObjectRef>& popups);

}  // namespace zv::annotate
