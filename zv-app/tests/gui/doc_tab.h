// A window with one document tab opened through the real open flow, driven
// by real pointer and key events by page point, and the runs and list reads
// of its edits waited for.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    zv::testing::seam::hold_list_reads(false);
    zv::testing::seam::hold_change_results(false);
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

  void click(std::uint32_t page, float x, float y, int times = 1) {
    std::string args = "mousemove " + at(screen(page, x, y)) + " click";
    if (times > 1) args += " --repeat " + std::to_string(times) + " --delay 50";
    ASSERT_TRUE(xdotool(args + " 1"));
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
    ASSERT_TRUE(xdotool(args + " sleep 0.03 mouseup 1"));
    settle_input();
  }
  // A real click in the middle of a widget.
  void click_widget(GtkWidget* w) {
    const auto p = centre_point(w);
    ASSERT_TRUE(xdotool("mousemove " + at(p) + " click 1"));
    settle_input();
  }
  void key(const std::string& name) {
    ASSERT_TRUE(xdotool("key " + name));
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
};

}  // namespace zv::testing
