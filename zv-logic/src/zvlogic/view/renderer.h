// Which of GTK's renderers the desktop asks for, decided once before its
// first window from what the machine offers for drawing.
//
// GTK 4.8 picks its GL renderer whenever GL is there at all. Where GL is a
// software rasterizer (Mesa's llvmpipe in virtual machines, remote sessions
// and X servers without a GPU) that renderer draws every frame on the CPU
// through compiled shaders: several times slower to the first page than
// cairo, with more memory and CPU. So without hardware GL the desktop asks
// for cairo; with it, GTK's own choice stands; and a renderer the user named
// in GSK_RENDERER always wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::renderer {

// What the machine offers, as the desktop finds it at start.
struct Machine {
  // GSK_RENDERER is set, whatever its value.
  bool user_choice = false;
  // LIBGL_ALWAYS_SOFTWARE asks Mesa for its software rasterizer.
  bool software_forced = false;
  // The display is an X server, and whether it offers direct rendering
  // (DRI3 or DRI2); without it GL goes through the server's software path.
  bool x11 = false;
  bool x_direct_rendering = false;
  // The kernel drivers behind the render nodes (/dev/dri/renderD*).
  std::vector<std::string> render_node_drivers;
};

// A kernel driver whose render node leads to a GPU that draws; the virtual
// and display-only ones (vgem, vkms, qxl, ...) do not.
bool draws_in_hardware(std::string_view driver);

// The value to give GSK_RENDERER, or none to leave GTK's choice.
std::optional<std::string> chosen_renderer(const Machine& machine);

// Whether an environment value asks for something: set, and neither empty,
// "0" nor "false".
bool asks(const char* value);

// The display server GDK will open, told before it opens one: GDK_BACKEND
// lists the backends to try in turn ("*", or nothing, for any: Wayland, then
// X11); each one is taken when its server is there to connect to.
enum class DisplayServer { Wayland, X11, Other };
DisplayServer display_server(std::string_view gdk_backend, bool wayland_there, bool x11_there);

// GDK_DEBUG's value with GL kept from starting ("gl-disable" added to what
// the user had, if it is not there already).
std::string with_gl_disabled(std::string_view gdk_debug);

}  // namespace zv::renderer
