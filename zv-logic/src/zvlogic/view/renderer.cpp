#include "zvlogic/view/renderer.h"

#include <algorithm>
#include <array>

namespace zv::renderer {

bool draws_in_hardware(std::string_view driver) {
  // Render nodes of drivers without a 3D engine of their own: Mesa draws
  // through them in software.
  static constexpr std::array<std::string_view, 14> kWithout = {
      "vgem",      "vkms",  "qxl",    "udl", "evdi",    "simpledrm",  "simple-framebuffer",
      "bochs-drm", "bochs", "cirrus", "ast", "mgag200", "hyperv_drm", "gud"};
  return !driver.empty() && std::find(kWithout.begin(), kWithout.end(), driver) == kWithout.end();
}

std::optional<std::string> chosen_renderer(const Machine& machine) {
  if (machine.user_choice) return std::nullopt;
  const bool hardware =
      !machine.software_forced && (!machine.x11 || machine.x_direct_rendering) &&
      std::any_of(machine.render_node_drivers.begin(), machine.render_node_drivers.end(),
                  [](const std::string& d) { return draws_in_hardware(d); });
  if (hardware) return std::nullopt;
  return std::string("cairo");
}

bool asks(const char* value) {
  if (value == nullptr) return false;
  const std::string_view v(value);
  return !v.empty() && v != "0" && v != "false";
}

}  // namespace zv::renderer
