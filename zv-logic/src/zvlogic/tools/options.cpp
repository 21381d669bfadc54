/*
 * Turns a row index from the option tables into the core's enum by casting the row's code, after
 * checking the index against the table's length. The codes therefore have to match the enum's
 * values.
 */
#include "zvlogic/tools/options.h"

#include <iterator>

namespace zv::tools {

std::optional<StampPosition> stamp_position(std::uint32_t index) {
  if (index >= std::size(kStampPositions)) return std::nullopt;
  return static_cast<StampPosition>(kStampPositions[index].code);
}

TextAlign alignment(std::uint32_t index) {
  if (index >= std::size(kAlignments)) return TextAlign::Center;
  return static_cast<TextAlign>(kAlignments[index].code);
}

OverlayPosition overlay_position(std::uint32_t index) {
  if (index >= std::size(kOverlayPositions)) return OverlayPosition::Centre;
  return static_cast<OverlayPosition>(kOverlayPositions[index].code);
}

}  // namespace zv::tools
