// Real input and independent checks for the window tests: xdotool under
// the test's X server, the screen point of a widget's point, descendants of
// a type, and what qpdf's JSON says of a document.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui_support.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::testing {

// Runs xdotool with the arguments; the events wait in the X queue until
// the main loop reads them, so a drag's steps reach the handlers at once
// (with the loop running, the canvas's edge scrolling moves the page under
// a drag between its steps).
inline bool xdotool(const std::string& args) {
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs xdotool with the main loop running until it ends, so a drag can talk
// to its own drop target between the steps.
inline bool live_xdotool(const std::string& args) {
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(("xdotool " + args).c_str(), nullptr, &argv, nullptr)) return false;
  GPid pid = 0;
  const bool started = g_spawn_async(nullptr, argv, nullptr,
                                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                     nullptr, nullptr, &pid, nullptr);
  g_strfreev(argv);
  if (!started) return false;
  // Shared with the watch, which may outlive a wait that gave up.
  auto status = std::make_shared<int>(-1);
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      [](GPid child, gint wait_status, gpointer out) {
        **static_cast<std::shared_ptr<int>*>(out) = wait_status;
        g_spawn_close_pid(child);
      },
      new std::shared_ptr<int>(status),
      [](gpointer out) { delete static_cast<std::shared_ptr<int>*>(out); });
  return pump_until([&] { return *status != -1; }) && *status == 0;
}

// What qpdf makes of a document: its objects, its pages' annotation
// dictionaries and its fields' values.
class QpdfJson {
 public:
  explicit QpdfJson(const Bytes& pdf) {
    const auto r = run_command(
        "qpdf --json=2 --json-key=pages --json-key=acroform "
        "--json-key=qpdf '" +
        write_temp(pdf) + "' 2>/dev/null");
    json_ = nlohmann::json::parse(r.output, nullptr, false);
  }
  bool valid() const { return !json_.is_discarded(); }
  const nlohmann::json& object(const std::string& ref) const {
    return json_["qpdf"][1]["obj:" + ref]["value"];
  }
  // The annotation dictionaries of a page (0-based), in /Annots order.
  std::vector<nlohmann::json> annotations(std::size_t page) const {
    std::vector<nlohmann::json> out;
    const auto& pages = json_["pages"];
    if (page >= pages.size()) return out;
    const auto& dict = object(pages[page]["object"].get<std::string>());
    if (!dict.contains("/Annots")) return out;
    nlohmann::json list = dict["/Annots"];
    if (list.is_string()) list = object(list.get<std::string>());
    for (const auto& ref : list) out.push_back(object(ref.get<std::string>()));
    return out;
  }
  // The annotations of a subtype on a page.
  std::vector<nlohmann::json> of_subtype(std::size_t page, const std::string& subtype) const {
    std::vector<nlohmann::json> out;
    for (auto& a : annotations(page)) {
      if (a.value("/Subtype", "") == subtype) out.push_back(a);
    }
    return out;
  }
  // A field's value as qpdf writes it ("u:text", "/Name"); empty when none.
  std::string field_value(const std::string& name) const {
    for (const auto& f : json_["acroform"]["fields"]) {
      if (f.value("fullname", "") == name) {
        const auto& v = f["value"];
        return v.is_string() ? v.get<std::string>() : std::string();
      }
    }
    return {};
  }

 private:
  nlohmann::json json_;
};

// A PDF text string as qpdf shows it.
inline std::string text_value(const nlohmann::json& v) {
  if (!v.is_string()) return {};
  std::string s = v.get<std::string>();
  return s.rfind("u:", 0) == 0 ? s.substr(2) : s;
}

// Descendants of a widget of one type, depth first.
inline void collect_widgets(GtkWidget* root, GType type, std::vector<GtkWidget*>& out) {
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) out.push_back(c);
    collect_widgets(c, type, out);
  }
}

// The screen position of a native's surface: toplevels sit at the origin
// (no window manager), popups where their parent put them.
inline std::pair<double, double> surface_origin(GtkNative* native) {
  GdkSurface* surface = gtk_native_get_surface(native);
  if (surface == nullptr || !GDK_IS_POPUP(surface)) return {0, 0};
  GtkNative* parent = gtk_widget_get_native(gtk_widget_get_parent(GTK_WIDGET(native)));
  const auto [px, py] = parent ? surface_origin(parent) : std::pair<double, double>{0, 0};
  return {px + gdk_popup_get_position_x(GDK_POPUP(surface)),
          py + gdk_popup_get_position_y(GDK_POPUP(surface))};
}

// The screen point of a point of a widget.
inline std::pair<int, int> screen_point(GtkWidget* widget, double x, double y) {
  GtkNative* native = gtk_widget_get_native(widget);
  graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t out = GRAPHENE_POINT_INIT(0, 0);
  EXPECT_TRUE(gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out));
  double tx = 0;
  double ty = 0;
  gtk_native_get_surface_transform(native, &tx, &ty);
  const auto [ox, oy] = surface_origin(native);
  return {static_cast<int>(std::lround(ox + tx + out.x)),
          static_cast<int>(std::lround(oy + ty + out.y))};
}

// The screen point of a widget's centre.
inline std::pair<int, int> centre_point(GtkWidget* widget) {
  return screen_point(widget, gtk_widget_get_width(widget) / 2.0,
                      gtk_widget_get_height(widget) / 2.0);
}

}  // namespace zv::testing
