// Library start, documents, pages and page geometry of the stand-in.
#include <cairo.h>

#include <cmath>
#include <limits>

#include "standin.h"

namespace zvp {
namespace {

unsigned long load_error_code(const GError* error) {
  if (!error || error->domain != POPPLER_ERROR) return FPDF_ERR_UNKNOWN;
  switch (error->code) {
    case POPPLER_ERROR_ENCRYPTED:  // a missing and a wrong password alike
      return FPDF_ERR_PASSWORD;
    case POPPLER_ERROR_OPEN_FILE:
      return FPDF_ERR_FILE;
    case POPPLER_ERROR_BAD_CATALOG:
    case POPPLER_ERROR_DAMAGED:
    case POPPLER_ERROR_INVALID:
      return FPDF_ERR_FORMAT;
    default:
      return FPDF_ERR_UNKNOWN;
  }
}

bool near(double a, double b) {
  return std::fabs(a - b) < 0.01;
}

// Rounds to the nearest integer, saturated to int.
int round_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(std::lround(v));
}

// Opens bytes the document owns as a poppler document; null when poppler
// cannot.
PopplerDocument* open_owned(const std::string& bytes, const char* password, GInputStream** stream) {
  *stream =
      g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  PopplerDocument* doc = poppler_document_new_from_stream(
      *stream, static_cast<goffset>(bytes.size()), password, nullptr, nullptr);
  if (!doc) {
    g_object_unref(*stream);
    *stream = nullptr;
  }
  return doc;
}

// The page poppler draws: as stored, or a copy without what it cannot be
// trusted with (checked once per page). A new reference, or null.
PopplerPage* drawn_page(Document& d, int index, PopplerPage* stored) {
  auto found = d.checked.find(index);
  if (found == d.checked.end()) {
    found = d.checked.emplace(index, DefusedPage{}).first;
    if (auto bytes = defused_page(d.facts.get(), index, stored == nullptr)) {
      DefusedPage& entry = found->second;
      entry.bytes = std::move(*bytes);
      entry.doc = open_owned(entry.bytes, nullptr, &entry.stream);
    }
  }
  if (found->second.doc) return poppler_document_get_page(found->second.doc, 0);
  return stored ? static_cast<PopplerPage*>(g_object_ref(stored)) : nullptr;
}

// The page as stored, from poppler; null when it cannot be loaded, or is
// too large to be handed to poppler (poppler parses the whole page object,
// annotations and all, and then refuses it when they are very many).
PopplerPage* stored_page(Document& d, int index) {
  if (facts_page_large(d.facts.get(), index)) return nullptr;
  return poppler_document_get_page(d.doc, index);
}

}  // namespace

void Page::pdf_to_display(double x, double y, double& u, double& v) const {
  switch (rotation) {
    case 90:
      u = y - y0;
      v = x - x0;
      break;
    case 180:
      u = x1 - x;
      v = y - y0;
      break;
    case 270:
      u = y1 - y;
      v = x1 - x;
      break;
    default:
      u = x - x0;
      v = y1 - y;
      break;
  }
}

void Page::display_to_pdf(double u, double v, double& x, double& y) const {
  switch (rotation) {
    case 90:
      x = x0 + v;
      y = y0 + u;
      break;
    case 180:
      x = x1 - u;
      y = y0 + v;
      break;
    case 270:
      x = x1 - v;
      y = y1 - u;
      break;
    default:
      x = x0 + u;
      y = y1 - v;
      break;
  }
}

}  // namespace zvp

using namespace zvp;

ZVP_EXPORT void FPDF_InitLibrary(void) {}

ZVP_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size,
                                                FPDF_BYTESTRING password) {
  if (!data_buf && size > 0) {
    set_last_error(FPDF_ERR_FILE);
    return nullptr;
  }
  if (size > static_cast<size_t>(std::numeric_limits<gssize>::max())) {
    set_last_error(FPDF_ERR_FILE);
    return nullptr;
  }
  if (size == 0) {  // poppler refuses an empty stream without saying why
    set_last_error(FPDF_ERR_FORMAT);
    return nullptr;
  }
  auto* d = new Document;
  d->facts = open_facts(data_buf, size, password);
  // A field tree too deep for poppler: it reads the document without its form.
  if (auto copy = without_deep_form(d->facts.get())) {
    d->own_bytes = std::move(*copy);
    d->doc = open_owned(d->own_bytes, password, &d->stream);
    if (!d->doc) std::string().swap(d->own_bytes);
  }
  if (!d->doc) {
    // Only the stream variant opens memory safely: the data and bytes
    // variants of poppler 22.12 crash on a wrong password. The stream
    // borrows the caller's buffer, as PDFium does.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(data_buf, static_cast<gssize>(size), nullptr);
    GError* error = nullptr;
    PopplerDocument* doc = poppler_document_new_from_stream(stream, static_cast<goffset>(size),
                                                            password, nullptr, &error);
    if (!doc) {
      set_last_error(load_error_code(error));
      if (error) g_error_free(error);
      g_object_unref(stream);
      delete d;
      return nullptr;
    }
    d->stream = stream;
    d->doc = doc;
  }
  d->page_count = poppler_document_get_n_pages(d->doc);
  // poppler takes the count the page tree states; pages it states but the
  // tree does not hold (a wrong /Count, a loop in the tree) never load. When
  // the object model reads another tree than poppler (a repaired file), the
  // first page past its count tells which of the two holds. poppler walks
  // its tree in order, so when its last page loads, every page before it
  // does, whatever the object model counts: the object model's walk then
  // waits for the pages drawn. Not so in a file with objects too large to
  // parse: poppler would parse such page objects on its way to the last.
  bool counted = false;
  if (d->page_count > 0 && !facts_any_large(d->facts.get())) {
    if (PopplerPage* last = poppler_document_get_page(d->doc, d->page_count - 1)) {
      g_object_unref(last);
      counted = true;
    }
  }
  if (auto held = counted ? std::nullopt : facts_page_count(d->facts.get());
      held && *held < d->page_count) {
    if (PopplerPage* beyond = poppler_document_get_page(d->doc, *held)) {
      g_object_unref(beyond);
    } else {
      d->page_count = *held;
    }
  }
  set_last_error(FPDF_ERR_SUCCESS);
  return reinterpret_cast<FPDF_DOCUMENT>(d);
}

ZVP_EXPORT unsigned long FPDF_GetLastError(void) {
  return last_error();
}

ZVP_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document) {
  Document* d = from(document);
  if (!d) return;
  for (auto& b : d->bookmarks) {
    if (b.iter) poppler_index_iter_free(b.iter);
  }
  if (d->named_dests) g_tree_destroy(d->named_dests);
  for (auto& [index, page] : d->checked) {
    if (page.doc) g_object_unref(page.doc);
    if (page.stream) g_object_unref(page.stream);
  }
  g_object_unref(d->doc);
  g_object_unref(d->stream);
  delete d;
}

ZVP_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document) {
  Document* d = from(document);
  return d ? d->page_count : 0;
}

ZVP_EXPORT FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index,
                                              FS_SIZEF* size) {
  Document* d = from(document);
  if (!d || !size || page_index < 0 || page_index >= d->page_count) return 0;
  PopplerPage* page = stored_page(*d, page_index);
  if (!page) page = drawn_page(*d, page_index, nullptr);
  if (!page) return 0;
  double w = 0, h = 0;
  poppler_page_get_size(page, &w, &h);
  g_object_unref(page);
  size->width = static_cast<float>(w);
  size->height = static_cast<float>(h);
  return 1;
}

ZVP_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
  Document* d = from(document);
  if (!d || page_index < 0 || page_index >= d->page_count) return nullptr;
  PopplerPage* stored = stored_page(*d, page_index);
  PopplerPage* pp = drawn_page(*d, page_index, stored);
  if (!pp) {
    if (stored) g_object_unref(stored);
    return nullptr;
  }
  auto* p = new Page;
  p->doc = d;
  p->page = pp;
  p->stored = stored;
  p->index = page_index;
  PopplerRectangle crop{};
  poppler_page_get_crop_box(pp, &crop);
  p->x0 = std::fmin(crop.x1, crop.x2);
  p->x1 = std::fmax(crop.x1, crop.x2);
  p->y0 = std::fmin(crop.y1, crop.y2);
  p->y1 = std::fmax(crop.y1, crop.y2);
  poppler_page_get_size(pp, &p->width, &p->height);
  // The displayed size tells a quarter turn from none; the object model
  // tells the direction. Where the two disagree, the displayed size wins.
  const double cw = p->x1 - p->x0;
  const double ch = p->y1 - p->y0;
  const bool square = near(cw, ch);
  const bool swapped = !square && near(p->width, ch) && near(p->height, cw);
  int rotation = facts_rotation(d->facts.get(), page_index).value_or(swapped ? 90 : 0);
  if (!square && ((rotation % 180 == 90) != swapped)) rotation = swapped ? 90 : 0;
  p->rotation = rotation;
  return reinterpret_cast<FPDF_PAGE>(p);
}

ZVP_EXPORT void FPDF_ClosePage(FPDF_PAGE page) {
  Page* p = from(page);
  if (!p) return;
  g_object_unref(p->page);
  if (p->stored) g_object_unref(p->stored);
  delete p;
}

ZVP_EXPORT float FPDF_GetPageWidthF(FPDF_PAGE page) {
  Page* p = from(page);
  return p ? static_cast<float>(p->width) : 0.0f;
}

ZVP_EXPORT float FPDF_GetPageHeightF(FPDF_PAGE page) {
  Page* p = from(page);
  return p ? static_cast<float>(p->height) : 0.0f;
}

ZVP_EXPORT FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x,
                                       int size_y, int rotate, double page_x, double page_y,
                                       int* device_x, int* device_y) {
  Page* p = from(page);
  if (!p || !device_x || !device_y || p->width <= 0 || p->height <= 0) return 0;
  double u = 0, v = 0;
  p->pdf_to_display(page_x, page_y, u, v);
  // The extra rotation turns the displayed page by quarter turns clockwise
  // inside the device rectangle.
  const double w = p->width, h = p->height;
  double du = u, dv = v, dw = w, dh = h;
  switch (((rotate % 4) + 4) % 4) {
    case 1:
      du = h - v, dv = u, dw = h, dh = w;
      break;
    case 2:
      du = w - u, dv = h - v;
      break;
    case 3:
      du = v, dv = w - u, dw = h, dh = w;
      break;
    default:
      break;
  }
  *device_x = round_int(start_x + du * size_x / dw);
  *device_y = round_int(start_y + dv * size_y / dh);
  return 1;
}

ZVP_EXPORT FPDF_FORMHANDLE FPDFDOC_InitFormFillEnvironment(FPDF_DOCUMENT document,
                                                           FPDF_FORMFILLINFO* form_info) {
  Document* d = from(document);
  if (!d || !form_info || form_info->version < 1 || form_info->version > 2) return nullptr;
  ++d->open_forms;
  return reinterpret_cast<FPDF_FORMHANDLE>(new FormHandle{d});
}

ZVP_EXPORT void FPDFDOC_ExitFormFillEnvironment(FPDF_FORMHANDLE form) {
  FormHandle* f = from(form);
  if (!f) return;
  --f->doc->open_forms;
  delete f;
}

ZVP_EXPORT int FPDF_GetFormType(FPDF_DOCUMENT document) {
  Document* d = from(document);
  return d ? facts_form_type(d->facts.get()) : FORMTYPE_NONE;
}
