#include "zvapp/main/renderer.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gdk/x11/gdkx.h>

#include "zvlogic/view/renderer.h"

namespace zv::main {
namespace {

// The kernel driver of each render node, from its device's driver link.
std::vector<std::string> render_node_drivers() {
  std::vector<std::string> drivers;
  DIR* dir = ::opendir("/dev/dri");
  if (dir == nullptr) return drivers;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("renderD", 0) != 0) continue;
    const std::string link = "/sys/class/drm/" + name + "/device/driver";
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    std::string driver;
    if (n > 0) {
      driver.assign(target, static_cast<std::size_t>(n));
      driver = driver.substr(driver.rfind('/') + 1);
    }
    // A node whose driver cannot be told is taken as a GPU: GTK's own
    // choice then stands, as it did.
    drivers.push_back(driver.empty() ? "unknown" : driver);
  }
  ::closedir(dir);
  return drivers;
}

// Whether the X server offers DRI3 or DRI2. Xlib is loaded with GDK's X11
// backend; it is looked up rather than linked.
bool x_direct_rendering(GdkDisplay* display) {
  using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
  auto query = reinterpret_cast<QueryExtension>(::dlsym(RTLD_DEFAULT, "XQueryExtension"));
  if (query == nullptr) return true;
  Display* x = gdk_x11_display_get_xdisplay(display);
  int opcode = 0, event = 0, error = 0;
  return query(x, "DRI3", &opcode, &event, &error) || query(x, "DRI2", &opcode, &event, &error);
}

}  // namespace

void choose_renderer(GdkDisplay* display) {
  renderer::Machine machine;
  machine.user_choice = std::getenv("GSK_RENDERER") != nullptr;
  if (machine.user_choice) return;
  machine.software_forced = renderer::asks(std::getenv("LIBGL_ALWAYS_SOFTWARE"));
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    machine.x11 = true;
    machine.x_direct_rendering = x_direct_rendering(display);
  }
  machine.render_node_drivers = render_node_drivers();
  if (auto chosen = renderer::chosen_renderer(machine)) {
    g_setenv("GSK_RENDERER", chosen->c_str(), TRUE);
  }
}

}  // namespace zv::main
