#include "zvapp/main/renderer.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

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

// Xlib, loaded with GDK's X11 backend (a dependency of the desktop module,
// so not in the global scope): looked up rather than linked.
template <typename F>
F xlib(const char* name) {
  void* library = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  auto found = reinterpret_cast<F>(::dlsym(library, name));
  ::dlclose(library);  // still loaded: GDK holds it
  return found;
}

// Whether the X server offers DRI3 or DRI2; taken as yes when it cannot be
// asked.
bool x_direct_rendering(Display* x) {
  using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
  auto query = xlib<QueryExtension>("XQueryExtension");
  if (query == nullptr || x == nullptr) return true;
  int opcode = 0, event = 0, error = 0;
  return query(x, "DRI3", &opcode, &event, &error) || query(x, "DRI2", &opcode, &event, &error);
}

// The same asked over a connection of its own, before GDK has one.
bool x_direct_rendering_before_gdk() {
  using OpenDisplay = Display* (*)(const char*);
  using CloseDisplay = int (*)(Display*);
  auto open = xlib<OpenDisplay>("XOpenDisplay");
  auto close = xlib<CloseDisplay>("XCloseDisplay");
  if (open == nullptr || close == nullptr) return true;
  Display* x = open(nullptr);
  if (x == nullptr) return true;
  const bool direct = x_direct_rendering(x);
  close(x);
  return direct;
}

// Whether a Wayland compositor is there to connect to, where libwayland
// looks for it.
bool wayland_there() {
  if (const char* fd = std::getenv("WAYLAND_SOCKET"); fd != nullptr && *fd != '\0') return true;
  const char* named = std::getenv("WAYLAND_DISPLAY");
  std::filesystem::path socket = named != nullptr && *named != '\0' ? named : "wayland-0";
  if (!socket.is_absolute()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    socket = std::filesystem::path(runtime) / socket;
  }
  struct stat st {};
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// GDK_DEBUG before it was changed here; set while it is changed.
std::optional<std::optional<std::string>>& users_debug_flags() {
  static auto* kept = new std::optional<std::optional<std::string>>;
  return *kept;
}

// Cairo draws without GL: GDK need not start it while its display opens
// (once, and only before GTK has opened one).
void keep_gl_from_starting() {
  if (gtk_is_initialized() || users_debug_flags()) return;
  const char* flags = std::getenv("GDK_DEBUG");
  users_debug_flags() = flags != nullptr ? std::optional<std::string>(flags) : std::nullopt;
  g_setenv("GDK_DEBUG", renderer::with_gl_disabled(flags != nullptr ? flags : "").c_str(), TRUE);
}

}  // namespace

void choose_renderer() {
  renderer::Machine machine;
  const char* named = std::getenv("GSK_RENDERER");
  machine.user_choice = named != nullptr;
  if (machine.user_choice) {
    // The user's renderer stands; when it is cairo, GL is not needed either.
    if (std::string_view(named) == "cairo") keep_gl_from_starting();
    return;
  }
  machine.software_forced = renderer::asks(std::getenv("LIBGL_ALWAYS_SOFTWARE"));
  const bool display_open = gtk_is_initialized();
  if (display_open) {
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
      machine.x11 = true;
      machine.x_direct_rendering = x_direct_rendering(gdk_x11_display_get_xdisplay(display));
    }
  } else {
    const char* backend = std::getenv("GDK_BACKEND");
    const char* x_display = std::getenv("DISPLAY");
    const renderer::DisplayServer server = renderer::display_server(
        backend != nullptr ? backend : "", wayland_there(), x_display != nullptr && *x_display);
    if (server == renderer::DisplayServer::X11) {
      machine.x11 = true;
      machine.x_direct_rendering = x_direct_rendering_before_gdk();
    }
  }
  machine.render_node_drivers = render_node_drivers();
  const std::optional<std::string> chosen = renderer::chosen_renderer(machine);
  if (!chosen) return;
  g_setenv("GSK_RENDERER", chosen->c_str(), TRUE);
  if (*chosen == "cairo") keep_gl_from_starting();
}

void restore_debug_flags() {
  auto& kept = users_debug_flags();
  if (!kept) return;
  if (*kept) {
    g_setenv("GDK_DEBUG", (*kept)->c_str(), TRUE);
  } else {
    g_unsetenv("GDK_DEBUG");
  }
  kept.reset();
}

}  // namespace zv::main
