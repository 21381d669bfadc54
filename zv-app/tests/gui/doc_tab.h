// A window with one document tab opened through the real open flow, driven
// by real pointer and key events (xdotool under the test's X server), and
// the results read back with qpdf's JSON.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "gui_support.h"
#include "tab_support.h"
#include "zvapp/document/annotations.h"
#include "zvapp/document/canvas.h"
#include "zvapp/main/app.h"
#include "zvapp/window/open.h"
#include "zvapp/window/registry.h"
#include "zvcore/pdfium/library.h"
#include "zvlogic/engine.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv::testing {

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

// The tab's window tests' fixture with the document laid out at zoom 1 and
// its text, links and lists read; clicks, drags and keys by page point.
class DocTab : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    gtk_window_set_default_size(GTK_WINDOW(win()->window), 1100, 900);
    gtk_window_present(GTK_WINDOW(win()->window));
    settle();
  }
  void TearDown() override {
    annot::seam::hold_list_reads(false);
    annot::seam::hold_change_results(false);
    TabTest::TearDown();
  }

  // Opens the document and waits until its pages are laid out at zoom 1,
  // their text and links are read and its lists are in.
  void open_laid_out(const Bytes& pdf, std::size_t pages) {
    ASSERT_NE(open(pdf), nullptr);
    ASSERT_TRUE(pump_until([&] {
      return gtk_widget_get_mapped(view_->canvas) &&
             canvas::state(view_->canvas).layout.rects.size() == pages;
    }));
    canvas::set_zoom(view_->canvas, std::nullopt, 1.0);
    canvas::scroll_to_page(view_->canvas, 0);
    ASSERT_TRUE(pump_until([&] {
      return view_->page_texts.size() == pages && view_->page_links.size() == pages &&
             annot::seam::lists_accepted() > 0;
    }));
    settle();
  }

  // The screen point of a page point (the window sits at the screen's
  // origin).
  std::pair<int, int> screen(std::uint32_t page, float x, float y) const {
    const auto& s = canvas::state(view_->canvas);
    const canvas::Viewport vp = canvas::viewport(view_->canvas);
    double wx = 0;
    double wy = 0;
    for (const auto& r : s.layout.rects) {
      if (r.page != page) continue;
      wx = r.x - vp.scroll_x + x * s.zoom;
      wy = r.y - vp.scroll_y + y * s.zoom;
    }
    return screen_point(view_->canvas, wx, wy);
  }
  static std::string at(std::pair<int, int> p) {
    return std::to_string(p.first) + " " + std::to_string(p.second);
  }

  void click(std::uint32_t page, float x, float y, int times = 1) {
    std::string args = "mousemove " + at(screen(page, x, y)) + " click";
    if (times > 1) args += " --repeat " + std::to_string(times) + " --delay 50";
    ASSERT_EQ(xdotool(args + " 1"), 0);
    settle_input();
  }
  // A press at the first point, moves in steps to the last, a release.
  void drag(std::uint32_t page, float x0, float y0, std::uint32_t to_page, float x1, float y1,
            int steps = 4) {
    std::string args = "mousemove " + at(screen(page, x0, y0)) + " mousedown 1";
    const auto a = screen(page, x0, y0);
    const auto b = screen(to_page, x1, y1);
    for (int i = 1; i <= steps; ++i) {
      const int x = a.first + (b.first - a.first) * i / steps;
      const int y = a.second + (b.second - a.second) * i / steps;
      args += " sleep 0.03 mousemove " + std::to_string(x) + " " + std::to_string(y);
    }
    ASSERT_EQ(xdotool(args + " sleep 0.03 mouseup 1"), 0);
    settle_input();
  }
  // A real click in the middle of a widget.
  void click_widget(GtkWidget* w) {
    const auto p = screen_point(w, gtk_widget_get_width(w) / 2.0, gtk_widget_get_height(w) / 2.0);
    ASSERT_EQ(xdotool("mousemove " + at(p) + " click 1"), 0);
    settle_input();
  }
  void key(const std::string& name) {
    ASSERT_EQ(xdotool("key " + name), 0);
    settle_input();
  }
  // Lets the X events in and the handlers run.
  static void settle_input() {
    const auto until = g_get_monotonic_time() + 300'000;
    pump_until([&] { return g_get_monotonic_time() > until; });
    settle();
  }

  std::size_t entries() const { return view_->history.entries.size(); }
  const Bytes& bytes() const { return *history::current_bytes(view_->history); }
  // Where a change starts from: history entries and list reads so far.
  struct Mark {
    std::size_t entries = 0;
    std::uint64_t lists = 0;
    std::uint64_t runs = 0;
  };
  Mark mark() const {
    return {entries(), annot::seam::lists_accepted(), annot::seam::changes_started()};
  }
  // Waits for an edit run to end in a new history entry and its new lists.
  bool wait_change(const Mark& m) {
    return pump_until([&] {
      return entries() == m.entries + 1 && !view_->tool_running &&
             annot::seam::lists_accepted() > m.lists;
    });
  }
  // No run was started since the mark.
  bool no_change(const Mark& m) const {
    return annot::seam::changes_started() == m.runs && entries() == m.entries &&
           !view_->tool_running;
  }
  bool toasted(const std::string& text) const {
    for (const auto& t : document::toasts_shown()) {
      if (t == text) return true;
    }
    return false;
  }
};

}  // namespace zv::testing
