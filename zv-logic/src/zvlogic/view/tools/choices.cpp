/*
 * Turns drop-down indexes and widget doubles into the numbers and ids a tool run takes. An index
 * outside its table wraps, falls back to a fixed choice or gives nothing, so no lookup reads past
 * an array.
 */
#include "zvlogic/view/tools/choices.h"

#include <cmath>

#include "zvlogic/view/tools/kit.h"

namespace zv::tools_panel {

std::int32_t rotate_angle(guint index) {
  // No selection, 4294967295, leaves remainder 3 and so reads as the default, 90.
  return kRotateAngles[index % kRotateAngles.size()];
}

std::uint32_t dpi_choice(guint index) {
  return index < kDpiChoices.size() ? kDpiChoices[index] : 150;
}

std::uint32_t n_up_choice(guint index) {
  return index < kNUpChoices.size() ? kNUpChoices[index] : 2;
}

std::optional<std::string_view> scale_target(guint index) {
  // The table starts at index 1, so 0 and no selection both give nothing.
  if (index < 1 || index > kScaleTargetIds.size()) return std::nullopt;
  return kScaleTargetIds[index - 1];
}

std::uint32_t split_megabytes(double slider_value) {
  return saturated_to<std::uint32_t>(std::round(slider_value));
}

std::uint64_t megabyte_limit(std::uint32_t megabytes) {
  // Widened before multiplying: 5000 megabytes make 5,000,000,000 bytes, past 32 bits.
  return std::uint64_t{megabytes} * kBytesPerMegabyte;
}

std::uint32_t export_dpi(double spin_value) {
  return saturated_to<std::uint32_t>(spin_value);
}

}  // namespace zv::tools_panel
