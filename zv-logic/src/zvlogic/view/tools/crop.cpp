/*
 * Accepts the crop fields only when all four parse and enclose an area; equal opposite sides fail.
 */
#include "zvlogic/view/tools/crop.h"

namespace zv::tools_panel {

bool crop_rect_valid(const tools::CropFields& fields) {
  const auto left = tools::parse_decimal(fields.left);
  const auto bottom = tools::parse_decimal(fields.bottom);
  const auto right = tools::parse_decimal(fields.right);
  const auto top = tools::parse_decimal(fields.top);
  // The presence tests come first because the comparisons dereference the parsed values.
  return left && bottom && right && top && *left < *right && *bottom < *top;
}

}  // namespace zv::tools_panel
