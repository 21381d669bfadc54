/*
 * Checks how a GTK renderer is chosen from facts about the machine, and how the related
 * environment values are read. The functions take these facts and strings as arguments, so the
 * tests can describe machines other than the one they run on. One function judges a machine, while
 * the others read switches, work out the display server and extend a list of debug flags.
 */
#include "zvlogic/view/renderer.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

using renderer::Machine;

// Cairo wherever GL would be drawn in software; GTK's choice wherever a GPU
// draws; the user's GSK_RENDERER over everything.
TEST(RendererChoice, CairoWithoutHardwareGlAndTheUsersChoiceAlways) {
  // An empty optional means that no renderer is imposed.
  const std::optional<std::string> cairo = "cairo", gtk = std::nullopt;
  struct Case {
    const char* name;
    Machine machine;
    std::optional<std::string> chosen;
  };
  // The rules have an order. The user's choice wins even over forced software drawing, and forced
  // software wins over a GPU. An X server then needs direct rendering as well as a GPU. One real
  // driver is enough, so vkms beside nouveau counts as hardware while vgem or qxl alone does not.
  // An unknown driver counts as a GPU.
  const Case cases[] = {
      {"no render node (a virtual machine, a container)", {}, cairo},
      {"X server without direct rendering (Xvfb, VNC) on a GPU machine",
       {.x11 = true, .x_direct_rendering = false, .render_node_drivers = {"i915"}},
       cairo},
      {"X server with DRI3 and a GPU",
       {.x11 = true, .x_direct_rendering = true, .render_node_drivers = {"amdgpu"}},
       gtk},
      {"X server with DRI3 but only a virtual render node",
       {.x11 = true, .x_direct_rendering = true, .render_node_drivers = {"vgem"}},
       cairo},
      {"Wayland with a GPU", {.render_node_drivers = {"vkms", "nouveau"}}, gtk},
      {"Wayland with a display-only card", {.render_node_drivers = {"qxl"}}, cairo},
      {"a render node whose driver cannot be told", {.render_node_drivers = {"unknown"}}, gtk},
      {"software GL asked for on a GPU machine",
       {.software_forced = true, .render_node_drivers = {"i915"}},
       cairo},
      {"the user's renderer on a machine without GPU", {.user_choice = true, .x11 = true}, gtk},
      {"the user's renderer on a GPU machine",
       {.user_choice = true, .software_forced = true, .render_node_drivers = {"i915"}},
       gtk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renderer::chosen_renderer(c.machine), c.chosen);
  }
}

TEST(RendererChoice, EnvironmentValuesThatAsk) {
  // A null pointer is what getenv returns for a variable that is not set, and it counts as not
  // asking.
  EXPECT_FALSE(renderer::asks(nullptr));
  for (const char* no : {"", "0", "false"}) EXPECT_FALSE(renderer::asks(no)) << no;
  for (const char* yes : {"1", "true", "yes"}) EXPECT_TRUE(renderer::asks(yes)) << yes;
}

TEST(RendererChoice, TheDisplayServerGdkWillOpen) {
  using renderer::DisplayServer;
  struct Case {
    const char* backend;
    bool wayland, x11;
    DisplayServer server;
  };
  // The list is read from left to right, ignoring spaces, and the first backend whose server is
  // present wins: "x11,wayland" gives X11 even where both exist. An empty list or an asterisk
  // tries Wayland before X11. A server that is present but not listed is not used, so "wayland"
  // with only X11 gives Other.
  const Case cases[] = {
      {"", true, true, DisplayServer::Wayland},  // a Wayland session with Xwayland
      {"", false, true, DisplayServer::X11},
      {"*", false, true, DisplayServer::X11},
      {"", false, false, DisplayServer::Other},
      {"x11", true, true, DisplayServer::X11},
      {"x11,wayland", false, true, DisplayServer::X11},
      {"wayland", false, true, DisplayServer::Other},  // GDK fails to start
      {" wayland , x11", false, true, DisplayServer::X11},
      {"wayland,*", true, true, DisplayServer::Wayland},
      {"broadway", true, true, DisplayServer::Other},
      {"x11,broadway", false, false, DisplayServer::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("GDK_BACKEND=") + c.backend + (c.wayland ? " wayland" : "") +
                 (c.x11 ? " x11" : ""));
    EXPECT_EQ(renderer::display_server(c.backend, c.wayland, c.x11), c.server);
  }
}

TEST(RendererChoice, GlDisabledAddsToTheUsersDebugFlags) {
  // The flag is appended after a comma unless it is already there as a whole entry, so
  // "gl-disabled" does not count as a match. Text already present is kept as it was, spaces
  // included, but a list with no entries is replaced, which avoids a leading comma.
  const std::pair<const char*, const char*> cases[] = {
      {"", "gl-disable"},
      {" , ", "gl-disable"},
      {"events", "events,gl-disable"},
      {"gl-disable", "gl-disable"},
      {"misc, gl-disable", "misc, gl-disable"},
      {"gl-disabled", "gl-disabled,gl-disable"},
  };
  for (const auto& [before, after] : cases) {
    EXPECT_EQ(renderer::with_gl_disabled(before), after) << before;
  }
}

}  // namespace
}  // namespace zv
