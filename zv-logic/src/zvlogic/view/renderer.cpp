/*
 * Answers, from plain values, the drawing questions that come up before GTK starts: whether to ask
 * for cairo, which display server will open, and what GDK_DEBUG becomes. These functions read no
 * environment and open no device; the caller gathers the facts and applies the answers. The choice
 * of renderer rests on the test of single drivers, and the two functions that read GDK variables
 * share one splitter of comma-separated lists.
 */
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
  // A name outside the list counts as hardware, so a new GPU driver needs no entry here; an empty
  // name does not count.
  return !driver.empty() && std::find(kWithout.begin(), kWithout.end(), driver) == kWithout.end();
}

std::optional<std::string> chosen_renderer(const Machine& machine) {
  if (machine.user_choice) return std::nullopt;
  // One capable node is enough: "vgem" beside "i915" leaves GTK's choice, while an empty list of
  // nodes leads to cairo.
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

namespace {

// The comma-separated items of a GDK variable, trimmed.
std::vector<std::string_view> items(std::string_view list) {
  // The items are views into `list`, so they must not outlive its characters.
  std::vector<std::string_view> out;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) out.push_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

DisplayServer display_server(std::string_view gdk_backend, bool wayland_there, bool x11_there) {
  std::vector<std::string_view> tried = items(gdk_backend);
  if (tried.empty()) tried.push_back("*");
  for (const std::string_view backend : tried) {
    // This test stands first, so "*" prefers Wayland when both servers are there. With "x11,*" and
    // only Wayland running, the first item fails and the second gives Wayland.
    if ((backend == "wayland" || backend == "*") && wayland_there) return DisplayServer::Wayland;
    if ((backend == "x11" || backend == "*") && x11_there) return DisplayServer::X11;
    // Another backend (broadway, say) is not ours to tell.
    if (backend != "wayland" && backend != "x11" && backend != "*") return DisplayServer::Other;
  }
  return DisplayServer::Other;
}

std::string with_gl_disabled(std::string_view gdk_debug) {
  for (const std::string_view item : items(gdk_debug)) {
    if (item == "gl-disable") return std::string(gdk_debug);
  }
  // A value of only commas and spaces has no items and is replaced instead of extended.
  if (items(gdk_debug).empty()) return "gl-disable";
  return std::string(gdk_debug) + ",gl-disable";
}

}  // namespace zv::renderer
