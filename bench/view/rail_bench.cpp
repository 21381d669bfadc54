// The thumbnail rail of a long document on a real window: the rail scrolled
// from its first row to its last by a fixed step every frame, then back to
// the top, while the thumbnails of the rows bound render on the engine's low
// queue. The rendered thumbnails stay until the next load, so the report is
// how many the view keeps and their bytes, at the end of each pass.
//
//   zv-bench-view-rail DOC.pdf [STEP]   prints Markdown table rows (120 px a frame)
#include <adwaita.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_window.h"
#include "zvapp/document/rail.h"
#include "zvapp/document/view.h"
#include "zvapp/window/open.h"

namespace {

using zv::bench::pump;
using Clock = std::chrono::steady_clock;

long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// One pass of the rail in one direction.
struct Pass {
  const zv::document::DocumentView* view = nullptr;
  double step = 0;  // px a frame, negative upwards
  bool running = false;
  gint64 first_frame = 0;
  gint64 last_frame = 0;
  int frames = 0;
  double worst_interval_ms = 0;
  std::size_t peak_jobs = 0;
  std::uint64_t peak_bytes = 0;
};

gboolean on_tick(GtkWidget* list, GdkFrameClock* clock, gpointer data) {
  auto* p = static_cast<Pass*>(data);
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  if (p->frames > 0) {
    p->worst_interval_ms =
        std::max(p->worst_interval_ms, static_cast<double>(now - p->last_frame) / 1000.0);
  } else {
    p->first_frame = now;
  }
  p->last_frame = now;
  ++p->frames;
  p->peak_jobs = std::max(p->peak_jobs, p->view->thumbnail_jobs.size());
  p->peak_bytes = std::max(p->peak_bytes, zv::document::thumbnail_cache_bytes(*p->view));
  GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(list));
  const double end = gtk_adjustment_get_upper(v) - gtk_adjustment_get_page_size(v);
  const double next = std::clamp(gtk_adjustment_get_value(v) + p->step, 0.0, end);
  gtk_adjustment_set_value(v, next);
  if ((p->step > 0 && next >= end) || (p->step < 0 && next <= 0)) {
    p->running = false;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void report(const char* name, const Pass& p, const zv::document::DocumentView& v,
            double settle_ms) {
  const double mib = 1024.0 * 1024.0;
  const std::uint64_t bytes = zv::document::thumbnail_cache_bytes(v);
  const double seconds = static_cast<double>(p.last_frame - p.first_frame) / 1e6;
  const double mean_ms = p.frames > 1 ? seconds * 1000.0 / (p.frames - 1) : 0.0;
  std::printf("| %s | %d | %.1f | %.1f | %.1f | %zu | %.0f | %zu | %.1f | %.1f | %.0f |\n", name,
              p.frames, seconds, mean_ms, p.worst_interval_ms, p.peak_jobs, settle_ms,
              v.thumbnails.size(), static_cast<double>(bytes) / mib,
              v.thumbnails.empty()
                  ? 0.0
                  : static_cast<double>(bytes) / 1024.0 / static_cast<double>(v.thumbnails.size()),
              static_cast<double>(rss_kb()) / 1024.0);
}

int run(const std::filesystem::path& doc, double step) {
  const std::optional<zv::window::AppWindow> started = zv::bench::start_window();
  if (!started) return 1;
  const zv::window::AppWindow& w = *started;
  zv::window::open_path(w, doc);
  zv::document::ViewPtr view;
  if (!pump(
          [&] {
            view = zv::window::selected_view(w);
            return view && !view->thumbnails.empty() && view->thumbnail_jobs.empty();
          },
          std::chrono::seconds(30))) {
    std::fputs("the first thumbnails never came\n", stderr);
    return 1;
  }
  GtkWidget* list = view->rail_view;
  std::printf(
      "| pass | frames | time (s) | frame interval mean (ms) | worst (ms) | "
      "renders in flight, peak | settled after (ms) | thumbnails kept | cache (MiB) | "
      "per thumbnail (KiB) | RSS (MiB) |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  report("opened", Pass{}, *view, 0);
  for (const auto& [name, sign] :
       {std::pair{"down to the last page", 1.0}, std::pair{"back to the first page", -1.0}}) {
    Pass pass;
    pass.view = view.get();
    pass.step = sign * step;
    pass.running = true;
    gtk_widget_add_tick_callback(list, on_tick, &pass, nullptr);
    if (!pump([&] { return !pass.running; }, std::chrono::seconds(300))) return 1;
    // The rows bound at the end still render after the last frame.
    const auto stopped = Clock::now();
    pump([&] { return view->thumbnail_jobs.empty(); }, std::chrono::seconds(30));
    report(name, pass, *view,
           std::chrono::duration<double, std::milli>(Clock::now() - stopped).count());
  }
  std::fflush(stdout);
  // Like the program itself, end without tearing the toolkit down under the
  // engine thread.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: zv-bench-view-rail DOC.pdf [STEP]\n", stderr);
    return 2;
  }
  return run(std::filesystem::absolute(argv[1]), argc == 3 ? std::atof(argv[2]) : 120.0);
}
