#include "zvlogic/view/tools/choices.h"

namespace zv::tools_panel {

std::int32_t rotate_angle(guint index) {
  return kRotateAngles[index % kRotateAngles.size()];
}

std::uint32_t dpi_choice(guint index) {
  return index < kDpiChoices.size() ? kDpiChoices[index] : 150;
}

std::uint32_t n_up_choice(guint index) {
  return index < kNUpChoices.size() ? kNUpChoices[index] : 2;
}

std::optional<std::string_view> scale_target(guint index) {
  if (index < 1 || index > kScaleTargetIds.size()) return std::nullopt;
  return kScaleTargetIds[index - 1];
}

}  // namespace zv::tools_panel
