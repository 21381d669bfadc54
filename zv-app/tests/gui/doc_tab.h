// A window with one document tab opened through the real open flow, driven
// by real pointer and key events by page point, and the runs and list reads
// of its edits waited for.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui_support.h"
#include "screen_input.h"
#include "seam_log.h"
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
    for (GtkEventController* c : click_gestures_) g_signal_handlers_disconnect_by_data(c, this);
    click_gestures_.clear();
    zv::testing::seam::hold_list_reads(false);
    zv::testing::seam::hold_change_results(false);
    TabTest::TearDown();
  }

  // Opens the document and waits until its pages are laid out at zoom 1,
  // their text and links are read and its lists are in.
  void open_laid_out(const Bytes& pdf, std::size_t pages) {
    ASSERT_NE(open(pdf), nullptr);
    watch_clicks();
    ASSERT_TRUE(pump_until([&] {
      return gtk_widget_get_mapped(view_->canvas) &&
             canvas::state(view_->canvas).layout.rects.size() == pages;
    }));
    canvas::set_zoom(view_->canvas, std::nullopt, 1.0);
    canvas::scroll_to_page(view_->canvas, 0);
    ASSERT_TRUE(pump_until([&] {
      return view_->page_texts.size() == pages && view_->page_links.size() == pages &&
             zv::testing::seam::lists_accepted() > 0;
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

  // A press within the double-click time of the last one, near it, counts
  // as its second: each click here is a new one, so it first waits until
  // the canvas's click gestures have let the last press go.
  void click(std::uint32_t page, float x, float y, int times = 1) {
    ASSERT_TRUE(wait_clicks_over());
    std::string args = "mousemove " + at(screen(page, x, y)) + " click";
    if (times > 1) args += " --repeat " + std::to_string(times) + " --delay 0";
    ASSERT_TRUE(xdotool(args + " 1"));
  }
  // A press at the first point, moves in steps to the last, a release.
  void drag(std::uint32_t page, float x0, float y0, std::uint32_t to_page, float x1, float y1,
            int steps = 4) {
    ASSERT_TRUE(wait_clicks_over());
    std::string args = "mousemove " + at(screen(page, x0, y0)) + " mousedown 1";
    const auto a = screen(page, x0, y0);
    const auto b = screen(to_page, x1, y1);
    for (int i = 1; i <= steps; ++i) {
      const int x = a.first + (b.first - a.first) * i / steps;
      const int y = a.second + (b.second - a.second) * i / steps;
      args += " mousemove " + std::to_string(x) + " " + std::to_string(y);
    }
    ASSERT_TRUE(xdotool(args + " mouseup 1"));
  }
  // A real click in the middle of a widget.
  void click_widget(GtkWidget* w) {
    const auto p = centre_point(w);
    ASSERT_TRUE(xdotool("mousemove " + at(p) + " click 1"));
  }
  void key(const std::string& name) { ASSERT_TRUE(xdotool("key " + name)); }

  // Follows the canvas's click gestures: a press opens a sequence, the
  // gesture's "stopped" (the double-click time ran out, or the pointer went
  // away) closes it.
  void watch_clicks() {
    GListModel* controllers = gtk_widget_observe_controllers(view_->canvas);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
      auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
      if (GTK_IS_GESTURE_CLICK(c)) {
        click_gestures_.push_back(c);
        g_signal_connect(c, "pressed",
                         G_CALLBACK(+[](GtkGestureClick* g, int, double, double, gpointer self) {
                           static_cast<DocTab*>(self)->open_clicks_.insert(g);
                         }),
                         this);
        g_signal_connect(c, "stopped", G_CALLBACK(+[](GtkGestureClick* g, gpointer self) {
                           static_cast<DocTab*>(self)->open_clicks_.erase(g);
                         }),
                         this);
      }
      g_object_unref(c);  // the canvas keeps it
    }
    g_object_unref(controllers);
  }
  bool wait_clicks_over() {
    return pump_until([&] { return open_clicks_.empty(); });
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
    return {entries(), zv::testing::seam::lists_accepted(), zv::testing::seam::changes_started()};
  }
  // Waits for an edit run to end in a new history entry and its new lists.
  bool wait_change(const Mark& m) {
    return pump_until([&] {
      return entries() == m.entries + 1 && !view_->tool_running &&
             zv::testing::seam::lists_accepted() > m.lists;
    });
  }
  // No run was started since the mark.
  bool no_change(const Mark& m) const {
    return zv::testing::seam::changes_started() == m.runs && entries() == m.entries &&
           !view_->tool_running;
  }
  bool toasted(const std::string& text) const {
    for (const auto& t : zv::testing::toasts_shown()) {
      if (t == text) return true;
    }
    return false;
  }

 private:
  std::vector<GtkEventController*> click_gestures_;
  std::set<GtkGestureClick*> open_clicks_;
};

}  // namespace zv::testing
