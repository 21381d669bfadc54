/*
 * Validates the rectangle before any parsing, loads the document with its selected pages,
 * overwrites the boxes page by page in memory, and serialises once at the end. An error on one
 * page returns before the save, so no partly cropped output appears.
 */
#include "zvcore/tools/crop.h"
#include "zvcore/doc.h"

#include <cmath>

namespace zv::crop {
namespace {

// Each call builds a new array, so no two pages or keys share one.
QPDFObjectHandle box(const CropRect& r) {
  auto a = QPDFObjectHandle::newArray();
  for (float v : {r.left, r.bottom, r.right, r.top}) a.appendItem(doc::real(v));
  return a;
}

// The error message may have to print NaN or infinity, which std::to_string can spell out.
std::string show(float v) {
  return std::isfinite(v) ? doc::format_real(v) : std::to_string(v);
}

}  // namespace

Result<Bytes> crop_pages(std::span<const std::uint8_t> pdf, const CropRect& rect,
                         const PageSelection& selection, bool set_media_box) {
  // Infinite values pass the ordering test but cannot be written as PDF
  // numbers, so they are refused like NaN.
  const bool finite = std::isfinite(rect.left) && std::isfinite(rect.bottom) &&
                      std::isfinite(rect.right) && std::isfinite(rect.top);
  // Equal edges fail too: left 10 with right 10 has no width.
  if (!finite || !(rect.left < rect.right) || !(rect.bottom < rect.top)) {
    return fail(CoreError::invalid_argument(
        "rectángulo de crop inválido: (" + show(rect.left) + ", " + show(rect.bottom) + ", " +
        show(rect.right) + ", " + show(rect.top) + ") — se requiere llx < urx y lly < ury"));
  }
  auto loaded = doc::load_selection(pdf, selection);
  if (!loaded) return fail(loaded.error());
  PdfDocument* doc = &loaded->doc;

  for (const auto& [number, ref] : loaded->pages) {
    auto page = doc::page_dict(*doc, ref);
    if (!page) return fail(page.error());
    try {
      page->replaceKey("/CropBox", box(rect));
      // Without the flag, the page's existing /MediaBox stays and is not compared with the
      // rectangle.
      if (set_media_box) page->replaceKey("/MediaBox", box(rect));
    } catch (const std::exception& e) {
      return fail(CoreError::parse(std::string("página inválida: ") + e.what()));
    }
  }
  return doc::save_document(*doc);
}

}  // namespace zv::crop
