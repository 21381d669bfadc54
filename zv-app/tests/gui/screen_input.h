// Real input and independent checks for the window tests: xdotool under
// the test's X server, the screen point of a widget's point, descendants of
// a type, and what qpdf's JSON says of a document.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui_support.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::testing {

// Waits until the toolkit has handled every input event the X server has
// sent so far. A round trip to the server brings them all in, and they are
// handled in order, but a motion event with nothing after it waits in the
// queue for the next frame: after one, a frame is run whose start comes
// after they were all read (the event source goes before the frame
// clock's), and what it lets through is handled.
inline void wait_input_handled(bool motion_last) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_display_sync(display);
  GdkFrameClock* clock = nullptr;
  GListModel* list = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(list) && clock == nullptr && motion_last; ++i) {
    auto* w = static_cast<GtkWidget*>(g_list_model_get_item(list, i));
    if (gtk_widget_get_mapped(w)) clock = gtk_widget_get_frame_clock(w);
    g_object_unref(w);
  }
  if (clock != nullptr) {
    // A frame already under way when we ask ends without our flush.
    struct Frame {
      bool flushed = false;
      bool resumed = false;
    } frame;
    const gulong flush = g_signal_connect(
        clock, "flush-events",
        G_CALLBACK(+[](GdkFrameClock*, gpointer f) { static_cast<Frame*>(f)->flushed = true; }),
        &frame);
    const gulong resume =
        g_signal_connect(clock, "resume-events", G_CALLBACK(+[](GdkFrameClock*, gpointer f) {
                           auto* fr = static_cast<Frame*>(f);
                           fr->resumed = fr->flushed;
                         }),
                         &frame);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
    EXPECT_TRUE(pump_until([&] { return frame.resumed; })) << "no frame came";
    g_signal_handler_disconnect(clock, flush);
    g_signal_handler_disconnect(clock, resume);
  }
  settle();
}

// Whether xdotool's last command moves the pointer or turns the wheel
// (buttons 4 to 7): the toolkit holds both kinds of event back like that.
inline bool ends_with_motion(const std::string& args) {
  std::string command;
  std::string last_word;
  std::size_t at = 0;
  while (at < args.size()) {
    const std::size_t end = std::min(args.find(' ', at), args.size());
    const std::string word = args.substr(at, end - at);
    for (const char* c : {"mousemove", "mousemove_relative", "click", "mousedown", "mouseup", "key",
                          "keydown", "keyup", "type"}) {
      if (word == c) command = word;
    }
    if (!word.empty()) last_word = word;
    at = end + 1;
  }
  if (command == "mousemove" || command == "mousemove_relative") return true;
  const bool button = command == "click" || command == "mousedown" || command == "mouseup";
  return button && last_word.size() == 1 && last_word[0] >= '4' && last_word[0] <= '7';
}

// Runs xdotool with the arguments, then waits until its events have been
// handled. While it runs the main loop does not, so its events wait in the
// X queue and a drag's steps reach the handlers at once (with the loop
// running, the canvas's edge scrolling moves the page under a drag between
// its steps).
inline bool xdotool(const std::string& args) {
  const bool ran = std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
  wait_input_handled(ends_with_motion(args));
  return ran;
}

// Runs xdotool with the main loop running until it ends, so a drag can talk
// to its own drop target between the steps; then waits until its events
// have been handled.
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
  const bool ran = pump_until([&] { return *status != -1; }) && *status == 0;
  wait_input_handled(ends_with_motion(args));
  return ran;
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
inline std::vector<GtkWidget*> all_of(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> out;
  collect_widgets(root, type, out);
  return out;
}
// Descendants of a widget of one type carrying a CSS class, depth first,
// and the first of them (null when none).
inline std::vector<GtkWidget*> with_class(GtkWidget* root, GType type, const char* css_class) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* w : all_of(root, type)) {
    if (gtk_widget_has_css_class(w, css_class)) out.push_back(w);
  }
  return out;
}
inline GtkWidget* first_with_class(GtkWidget* root, GType type, const char* css_class) {
  const std::vector<GtkWidget*> all = with_class(root, type, css_class);
  return all.empty() ? nullptr : all.front();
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
