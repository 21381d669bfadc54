/*
 * Turns the selected pages of a PDF by a multiple of 90 degrees, added to the rotation each page
 * already shows. The angle is checked before loading, then each page's own or inherited /Rotate is
 * read, summed and written back as a value from 0 to 359. The first page that fails ends the call
 * with an error and nothing is saved.
 */
#include "zvcore/tools/rotate.h"
#include "zvcore/doc.h"

namespace zv::rotate {
namespace {

// The C++ remainder takes the sign of the dividend, so -90 % 360 is -90 and needs 360 added to
// give 270.
long long reduce_degrees(long long v) {
  long long r = v % 360;
  return r < 0 ? r + 360 : r;
}

}  // namespace

Result<Bytes> rotate_pages(std::span<const std::uint8_t> pdf, std::int32_t angle,
                           const PageSelection& selection) {
  if (angle % 90 != 0) {
    return fail(CoreError::invalid_argument("angle debe ser múltiplo de 90 (recibido " +
                                            std::to_string(angle) + ")"));
  }
  const long long turn = reduce_degrees(angle);
  auto loaded = doc::load_selection(pdf, selection);
  if (!loaded) return fail(loaded.error());
  PdfDocument* doc = &loaded->doc;

  for (const auto& [number, ref] : loaded->pages) {
    auto page = doc::page_dict(*doc, ref);
    if (!page) return fail(page.error());
    long long current = 0;
    try {
      if (page->hasKey("/Rotate")) {
        auto own = page->getKey("/Rotate");
        // A page with its own /Rotate does not look at its parents: a value that is not an integer
        // counts as 0.
        if (own.isInteger()) current = own.getIntValue();
      } else {
        auto parent = page->getKey("/Parent");
        if (parent.isIndirect()) {
          auto inherited = doc::inherited_attribute(*doc, ObjectRef::of(parent), "Rotate");
          if (inherited && inherited->isInteger()) current = inherited->getIntValue();
        }
      }
      // Reducing first keeps the sum in range for any stored integer.
      const long long rotation = reduce_degrees(reduce_degrees(current) + turn);
      // Written on the page itself, so siblings sharing an inherited value keep theirs. With 270
      // stored and a turn of 180, the sum 450 is written as 90.
      page->replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotation));
    } catch (const std::exception& e) {
      return fail(CoreError::parse(std::string("página inválida: ") + e.what()));
    }
  }
  auto saved = doc::save_document(*doc);
  // Dropping the object model is the caller's to time (see doc::retire).
  doc::retire(std::move(loaded->doc));
  return saved;
}

}  // namespace zv::rotate
