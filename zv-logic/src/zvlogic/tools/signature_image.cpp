#include "zvlogic/tools/signature_image.h"

#include <string>

#include "zvlogic/i18n.h"

namespace zv::tools {

std::int32_t rotation_degrees(std::int32_t rotation) {
  const std::int32_t r = rotation % 360;  // a remainder cannot overflow
  return r < 0 ? r + 360 : r;
}

SignaturePlacement unrotated_placement(const DisplayedSignature& d) {
  const std::int32_t turn = rotation_degrees(d.rotation);
  const float w = d.page_width;
  const float h = d.page_height;
  switch (turn) {
    case 90:
      return {d.page, h - d.y - d.height, d.x, d.height, d.width, turn};
    case 180:
      return {d.page, w - d.x - d.width, h - d.y - d.height, d.width, d.height, turn};
    case 270:
      return {d.page, d.y, w - d.x - d.width, d.height, d.width, turn};
    default:
      return {d.page, d.x, d.y, d.width, d.height, 0};
  }
}

SignaturePlacement page_placement(const DisplayedSignature& placement, const ShownPage& page) {
  DisplayedSignature shown = placement;
  const float across = page.right - page.left;
  const float up = page.top - page.bottom;
  const bool quarter = page.rotation % 180 == 90;
  shown.page_width = quarter ? up : across;
  shown.page_height = quarter ? across : up;
  shown.rotation = page.rotation;
  SignaturePlacement out = unrotated_placement(shown);
  out.x += page.left;
  out.y += page.bottom;
  return out;
}

ToolOutcome place_signature_image(std::span<const std::uint8_t> pdf,
                                  std::span<const std::uint8_t> image,
                                  const DisplayedSignature& placement) {
  // The page as the bytes show it: a caller's page size or turn may be stale
  // or unknown (a document opened with a password).
  const Result<ShownPage> shown = zv::visual_signature::shown_page(pdf, placement.page);
  const SignaturePlacement where =
      shown ? page_placement(placement, *shown) : unrotated_placement(placement);
  return changed_or_failed(zv::visual_signature::add_visual_signature(pdf, image, where),
                           i18n::fill_placeholders(i18n::tr("sign.success"), {placement.page}));
}

}  // namespace zv::tools
