// Search in a document tab while the page canvas scrolls: the real window,
// engine and canvas under the window tests' X server. For each query, the
// time until the first match is current and until the last page answered,
// and the intervals between frames of a steady scroll meanwhile, against the
// same scroll without a search. Prints a Markdown table.
//   zv-bench-view-search DOCUMENT.pdf
#include <adwaita.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_window.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/search.h"
#include "zvapp/window/open.h"

namespace {

using zv::bench::pump;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Scrolls the canvas down by a fixed step on every frame, recording the
// frame clock's times, and back to the top at the end of the content.
struct Scroller {
  GtkWidget* canvas = nullptr;
  double step = 24;
  std::vector<gint64> frames;  // µs
  guint id = 0;

  static gboolean tick(GtkWidget* widget, GdkFrameClock* clock, gpointer data) {
    auto* s = static_cast<Scroller*>(data);
    s->frames.push_back(gdk_frame_clock_get_frame_time(clock));
    GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(widget));
    const double next = gtk_adjustment_get_value(v) + s->step;
    const double end = gtk_adjustment_get_upper(v) - gtk_adjustment_get_page_size(v);
    gtk_adjustment_set_value(v, next > end ? 0 : next);
    return G_SOURCE_CONTINUE;
  }
  void start() {
    frames.clear();
    id = gtk_widget_add_tick_callback(canvas, tick, this, nullptr);
  }
  void stop() {
    if (id != 0) gtk_widget_remove_tick_callback(canvas, id);
    id = 0;
  }
};

struct Intervals {
  double median = 0, p95 = 0, max = 0;
  std::size_t frames = 0;
  std::size_t late = 0;  // intervals over one 60 Hz frame
};

Intervals intervals(const std::vector<gint64>& frames) {
  std::vector<double> d;
  for (std::size_t i = 1; i < frames.size(); ++i) d.push_back((frames[i] - frames[i - 1]) / 1000.0);
  Intervals out;
  out.frames = frames.size();
  if (d.empty()) return out;
  std::sort(d.begin(), d.end());
  out.late = static_cast<std::size_t>(
      std::count_if(d.begin(), d.end(), [](double v) { return v > 16.7; }));
  out.median = d[d.size() / 2];
  out.p95 = d[std::min(d.size() - 1, d.size() * 95 / 100)];
  out.max = d.back();
  return out;
}

void print_row(const char* what, const char* first, const char* end, std::size_t matches,
               const Intervals& f) {
  if (f.frames == 0) {
    std::printf("| %s | %s | %s | %zu | – | – | – | – | – |\n", what, first, end, matches);
    return;
  }
  std::printf("| %s | %s | %s | %zu | %zu | %.1f | %.1f | %.1f | %zu |\n", what, first, end,
              matches, f.frames, f.median, f.p95, f.max, f.late);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zv-bench-view-search DOCUMENT.pdf\n", stderr);
    return 2;
  }
  const std::filesystem::path document = std::filesystem::absolute(argv[1]);
  const std::optional<zv::window::AppWindow> started = zv::bench::start_window();
  if (!started) return 1;
  const zv::window::AppWindow& w = *started;
  zv::window::open_path(w, document);
  zv::document::ViewPtr view;
  if (!pump(
          [&] {
            view = zv::window::selected_view(w);
            return view && zv::canvas::totals(view->canvas).previews > 0;
          },
          std::chrono::seconds(60))) {
    std::fputs("zv-bench-view-search: the document did not show\n", stderr);
    return 1;
  }
  zv::canvas::set_zoom(view->canvas, std::nullopt, 1.0);
  std::printf("pages: %u\n\n", view->opened.page_count);
  std::puts(
      "| run | first match (ms) | all pages (ms) | matches | frames | frame interval median (ms) "
      "| p95 (ms) | max (ms) | over 16.7 ms |");
  std::puts("|---|---|---|---|---|---|---|---|---|");

  Scroller scroller{view->canvas};
  // The same scroll without a search, for as long as a search takes at most.
  scroller.start();
  const auto t0 = Clock::now();
  pump([&] { return ms_since(t0) > 3000; }, std::chrono::seconds(10));
  scroller.stop();
  print_row("scroll, no search", "–", "–", 0, intervals(scroller.frames));

  struct Query {
    const char* label;
    const char* text;
  };
  // "sample" is in every page's title, "page 1000" only in the last one's,
  // and "the" some twenty times on every page.
  for (const Query q : {Query{"scroll, a word on every page", "sample"},
                        Query{"scroll, a word twenty times a page", "the"},
                        Query{"scroll, a word only on the last page", "page 1000"},
                        Query{"no scroll, a word on every page", "sample"},
                        Query{"no scroll, a word only on the last page", "page 1000"}}) {
    const bool scrolling = std::string(q.label).starts_with("scroll");
    zv::canvas::scroll_to_page(view->canvas, 0);
    pump([&] { return zv::canvas::page_in_view(view->canvas) == 0; }, std::chrono::seconds(5));
    if (scrolling) scroller.start();
    const auto start = Clock::now();
    zv::document::start_search(view, q.text);
    double first = -1;
    pump(
        [&] {
          if (first < 0 && view->search.results.current) first = ms_since(start);
          return view->search.results.finished;
        },
        std::chrono::seconds(120));
    const double end = ms_since(start);
    if (scrolling) scroller.stop();
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.0f", first);
    std::snprintf(b, sizeof b, "%.0f", end);
    print_row(q.label, a, b, view->search.results.matches.size(),
              scrolling ? intervals(scroller.frames) : Intervals{});
    zv::document::start_search(view, "");
  }
  std::fflush(stdout);
  // Like the program itself, end without tearing the toolkit down under the
  // engine thread.
  std::_Exit(0);
}
