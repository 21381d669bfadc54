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
      return {d.page, h - d.y - d.height, d.x, d.height, d.width};
    case 180:
      return {d.page, w - d.x - d.width, h - d.y - d.height, d.width, d.height};
    case 270:
      return {d.page, d.y, w - d.x - d.width, d.height, d.width};
    default:
      return {d.page, d.x, d.y, d.width, d.height};
  }
}

ToolOutcome place_signature_image(std::span<const std::uint8_t> pdf,
                                  std::span<const std::uint8_t> image,
                                  const DisplayedSignature& placement) {
  return changed_or_failed(
      zv::visual_signature::add_visual_signature(pdf, image, unrotated_placement(placement)),
      i18n::fill_placeholders(i18n::tr("sign.success"), {placement.page}));
}

}  // namespace zv::tools
