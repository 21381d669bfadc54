// The document view end to end on a real window: opening a long document
// until the first frame shows page 1 from its tiles, then scrolling at 1×
// with a fixed step every frame, with the frame clock's intervals, the time
// each frame takes to lay out and paint, the canvas's cache totals and the
// process's memory. Runs under an X server (bench/view/run.sh).
//
//   zv-bench-view fixture PAGES OUT.pdf   letter pages, 40 lines and a box each
//   zv-bench-view run DOC.pdf [FRAMES]    prints one Markdown table row (600 frames)
#include <adwaita.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "bench_files.h"
#include "bench_window.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/view.h"
#include "zvapp/window/open.h"

namespace {

using zv::bench::ms;
using zv::bench::pump;
using zv::bench::word_lines;
using Clock = std::chrono::steady_clock;

void make_fixture(int pages, const std::string& path) {
  static const char* words[] = {"lorem", "ipsum", "dolor",  "sit",     "amet",  "page",
                                "view",  "tiles", "report", "figures", "table", "result",
                                "value", "index", "zorvia", "chapter", "note",  "section"};
  QPDF pdf;
  pdf.emptyPDF();
  auto font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  std::uint32_t seed = 11;
  for (int p = 0; p < pages; ++p) {
    // A coloured box of its own per page, then forty lines of words.
    char box[96];
    std::snprintf(box, sizeof box, "%.2f %.2f %.2f rg 420 640 140 90 re f\n", (p % 7) / 7.0,
                  (p % 5) / 5.0, 0.4 + (p % 3) / 5.0);
    std::string content = box;
    // Page 1 carries a red rule, which a screen poll finds only once the
    // page is drawn sharp (a stretched preview blends it with white).
    if (p == 0) content += "0.9 0.1 0.1 rg 56 775 500 2 re f\n";
    content += "0 g BT /F1 10 Tf 12 TL 56 760 Td\n";
    content += word_lines(words, seed);
    content += "ET\n";
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> >> >>"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Contents", pdf.newStream(content));
    pdf.addPage(page, false);
  }
  QPDFWriter w(pdf, path.c_str());
  w.setObjectStreamMode(qpdf_o_generate);
  w.write();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i =
      std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(p / 100.0 * v.size())) - 1);
  return v[i];
}

double mean(const std::vector<double>& v) {
  return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// kB of a /proc/self/status line such as "VmRSS:".
long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return 0;
}

// What one run measures.
struct Probe {
  GtkWidget* canvas = nullptr;
  // Open until the first frame drawn wholly from the caches.
  Clock::time_point opened_at;
  bool first_done = false;
  double first_frame_ms = 0;
  // Scrolling.
  bool scrolling = false;
  int frames_left = 0;
  double step = 0;
  gint64 last_frame_time = 0;
  std::vector<double> intervals;
  Clock::time_point layout_start;
  std::vector<double> paint_ms;
  std::uint64_t peak_tiles = 0;
  std::uint64_t peak_previews = 0;
  std::uint64_t peak_sum = 0;
};

void on_layout(GdkFrameClock*, gpointer data) {
  static_cast<Probe*>(data)->layout_start = Clock::now();
}

void on_after_paint(GdkFrameClock*, gpointer data) {
  auto* p = static_cast<Probe*>(data);
  if (p->canvas == nullptr) return;
  const zv::canvas::CacheTotals t = zv::canvas::totals(p->canvas);
  if (!p->first_done && t.tiles > 0 && t.tiles_in_flight == 0 && t.previews_in_flight == 0) {
    // This frame asked for nothing: page 1 came wholly from the caches.
    p->first_done = true;
    p->first_frame_ms = ms(Clock::now() - p->opened_at);
  }
  if (p->scrolling) {
    p->paint_ms.push_back(ms(Clock::now() - p->layout_start));
    p->peak_tiles = std::max(p->peak_tiles, t.tile_bytes);
    p->peak_previews = std::max(p->peak_previews, t.preview_bytes);
    p->peak_sum = std::max(p->peak_sum, t.tile_bytes + t.preview_bytes);
  }
}

gboolean on_tick(GtkWidget* canvas, GdkFrameClock* clock, gpointer data) {
  auto* p = static_cast<Probe*>(data);
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  if (p->last_frame_time != 0) {
    p->intervals.push_back(static_cast<double>(now - p->last_frame_time) / 1000.0);
  }
  p->last_frame_time = now;
  GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(canvas));
  gtk_adjustment_set_value(v, gtk_adjustment_get_value(v) + p->step);
  if (--p->frames_left <= 0) {
    p->scrolling = false;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

int run(const std::filesystem::path& doc, int frames) {
  const std::optional<zv::window::AppWindow> started = zv::bench::start_window();
  if (!started) return 1;
  const zv::window::AppWindow& w = *started;
  GtkWidget* win = GTK_WIDGET(w->window);
  if (!pump([&] { return gtk_widget_get_mapped(win); }, std::chrono::seconds(20))) return 1;
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  Probe probe;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(win);
  g_signal_connect(clock, "layout", G_CALLBACK(on_layout), &probe);
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &probe);

  probe.opened_at = Clock::now();
  zv::window::open_path(w, doc);
  if (!pump(
          [&] {
            if (probe.canvas == nullptr) {
              auto view = zv::window::selected_view(w);
              if (view) probe.canvas = view->canvas;
            }
            return probe.first_done;
          },
          std::chrono::seconds(30))) {
    std::fputs("the first frame never came\n", stderr);
    return 1;
  }
  const double first_zoom = zv::canvas::state(probe.canvas).zoom;

  // Scrolling at 1× from the top, once the start is drawn.
  GtkWidget* c = probe.canvas;
  zv::canvas::set_zoom(c, std::nullopt, 1.0);
  gtk_adjustment_set_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(c)), 0);
  pump(
      [&] {
        const auto t = zv::canvas::totals(c);
        return t.tiles_in_flight == 0 && t.previews_in_flight == 0 && t.tiles > 0;
      },
      std::chrono::seconds(10));
  probe.step = 24;
  probe.frames_left = frames;
  probe.scrolling = true;
  gtk_widget_add_tick_callback(c, on_tick, &probe, nullptr);
  pump([&] { return !probe.scrolling; }, std::chrono::seconds(120));
  const double scrolled_px =
      gtk_adjustment_get_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(c)));

  const auto over = std::count_if(probe.intervals.begin(), probe.intervals.end(),
                                  [](double v) { return v > 16.7; });
  const char* renderer = std::getenv("GSK_RENDERER");
  const double mib = 1024.0 * 1024.0;
  std::printf(
      "| %s | %.0f | %.2f | %zu | %.2f | %.2f | %.2f | %td | %.2f | %.2f | %.1f | %.1f | %.1f | "
      "%.0f | %.0f |\n",
      renderer != nullptr ? renderer : "default", probe.first_frame_ms, first_zoom,
      probe.intervals.size(), mean(probe.intervals), percentile(probe.intervals, 95),
      percentile(probe.intervals, 99), over, mean(probe.paint_ms), percentile(probe.paint_ms, 95),
      static_cast<double>(probe.peak_tiles) / mib, static_cast<double>(probe.peak_previews) / mib,
      static_cast<double>(probe.peak_sum) / mib, static_cast<double>(status_kb("VmRSS:")) / 1024.0,
      static_cast<double>(status_kb("VmHWM:")) / 1024.0);
  std::fprintf(stderr, "scrolled %.0f px in %d frames\n", scrolled_px, frames);
  std::fflush(stdout);
  // Like the program itself, end without tearing the toolkit down under the
  // engine thread.
  std::_Exit(probe.peak_tiles <= zv::canvas::kTileBudget &&
                     probe.peak_previews <= zv::canvas::kPreviewBudget
                 ? 0
                 : 3);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "fixture" && argc == 4) {
    make_fixture(std::atoi(argv[2]), argv[3]);
    return 0;
  }
  if (cmd == "run" && (argc == 3 || argc == 4)) {
    return run(std::filesystem::absolute(argv[2]), argc == 4 ? std::atoi(argv[3]) : 600);
  }
  std::fputs("usage: zv-bench-view fixture PAGES OUT.pdf | run DOC.pdf [FRAMES]\n", stderr);
  return 2;
}
