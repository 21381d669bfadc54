// Tool runs through the real window on a long document: rotate every page,
// merge a second document after it, and split it by size into files, each
// started by a press of the tool page's own button (the choosers answered by
// the window's seams), and timed from the press until the status line spoke
// and the view shows the new content: a frame drawn wholly from the canvas's
// caches after the reload, and the rail's thumbnails in view rendered again.
// Between two runs undo brings the document back (and its reload is timed
// too). Each run is paired with the peer's command line doing the same job,
// the two in alternating order, so both meet the same machine.
//
//   zv-bench-toolruns fixture PAGES OUT.pdf [text]
//       letter pages of text, each with a small image of noise of its own
//       (with "text", the text alone)
//   zv-bench-toolruns run DOC.pdf OTHER.pdf WORKDIR RUNS MEGABYTES
//       prints Markdown table rows; MEGABYTES is the split's size limit
#include <adwaita.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_files.h"
#include "bench_window.h"
#include "zvapp/context/context.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/view.h"
#include "zvapp/tools_panel/sidebar.h"
#include "zvapp/window/open.h"
#include "zvapp/window/window.h"

extern char** environ;

namespace {

using zv::bench::ms;
using zv::bench::next_random;
using zv::bench::pump;
using zv::bench::word_lines;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

void make_fixture(int pages, const std::string& path, bool images) {
  static const char* words[] = {"lorem", "ipsum",  "dolor",   "sit",   "amet",   "page",
                                "tool",  "rotate", "merge",   "split", "report", "figures",
                                "table", "result", "chapter", "note",  "section"};
  QPDF pdf;
  pdf.emptyPDF();
  auto font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  std::uint32_t seed = 7;
  for (int p = 0; p < pages; ++p) {
    // 48 x 48 pixels of noise: about 7 KB a page that no filter shrinks,
    // so the size limit of a split falls between pages.
    QPDFObjectHandle image;
    if (images) {
      std::string pixels(48 * 48 * 3, '\0');
      for (char& c : pixels) c = static_cast<char>(next_random(seed) & 0xff);
      image = pdf.newStream(pixels);
      image.replaceDict(QPDFObjectHandle::parse(
          "<< /Type /XObject /Subtype /Image /Width 48 /Height 48 /ColorSpace /DeviceRGB "
          "/BitsPerComponent 8 >>"));
    }
    std::string content = images ? "q 120 0 0 120 440 620 cm /Im0 Do Q\n" : "";
    content += "0 g BT /F1 10 Tf 12 TL 56 760 Td\n";
    content += word_lines(words, seed);
    content += "ET\n";
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> /XObject << >> >> >>"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    if (images) page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
    page.replaceKey("/Contents", pdf.newStream(content));
    pdf.addPage(page, false);
  }
  QPDFWriter w(pdf, path.c_str());
  w.setObjectStreamMode(qpdf_o_generate);
  w.write();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

std::vector<GtkWidget*> with_class(GtkWidget* root, GType type, const char* css_class) {
  std::vector<GtkWidget*> out;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      if (G_TYPE_CHECK_INSTANCE_TYPE(c, type) && gtk_widget_has_css_class(c, css_class)) {
        out.push_back(c);
      }
      walk(c);
    }
  };
  walk(root);
  return out;
}

GtkWidget* first_of(GtkWidget* root, GType type) {
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) return c;
    if (GtkWidget* found = first_of(c, type)) return found;
  }
  return nullptr;
}

// The wall time of a peer's command line, its output discarded.
double time_command(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", args[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = ms(Clock::now() - start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) {
    std::fprintf(stderr, "failed: %s\n", args[0]);
    std::exit(1);
  }
  return elapsed;
}

// When the view shows its current content again after a load: the first
// frame that asked the engine for nothing with tiles on the screen, and the
// moment the rail has no thumbnail render in flight and one or more drawn.
struct Settle {
  zv::document::DocumentView* view = nullptr;
  std::uint64_t epoch_before = 0;
  std::uint64_t content_before = 0;
  std::optional<Clock::time_point> canvas_at;
  std::optional<Clock::time_point> rail_at;

  void arm() {
    epoch_before = zv::canvas::render_epoch(view->canvas);
    content_before = view->content_epoch;
    canvas_at.reset();
    rail_at.reset();
  }
  bool reloaded() const {
    return zv::canvas::render_epoch(view->canvas) != epoch_before &&
           view->content_epoch != content_before;
  }
  void poll() {
    if (!rail_at && reloaded() && !view->tool_running && view->thumbnail_jobs.empty() &&
        !view->thumbnails.empty()) {
      rail_at = Clock::now();
    }
  }
  bool done() const { return canvas_at && rail_at; }
};

void on_after_paint(GdkFrameClock*, gpointer data) {
  auto* s = static_cast<Settle*>(data);
  if (s->canvas_at || !s->reloaded()) return;
  const zv::canvas::CacheTotals t = zv::canvas::totals(s->view->canvas);
  if (t.tiles > 0 && t.tiles_in_flight == 0 && t.previews_in_flight == 0) {
    s->canvas_at = Clock::now();
  }
}

std::string status_text(GtkWidget* status) {
  if (!gtk_widget_get_visible(status)) return {};
  const char* t = gtk_label_get_text(GTK_LABEL(status));
  return t != nullptr ? t : "";
}

struct Times {
  std::vector<double> status;  // press to status line
  std::vector<double> canvas;  // press to the canvas settled
  std::vector<double> rail;    // press to the rail settled
  std::vector<double> undo;    // undo to the canvas and rail settled
  std::vector<double> peer;
  std::vector<double> ratio;  // max(status, canvas) over the peer, per pair
};

void print_row(const std::string& task, const std::string& peer, const Times& t) {
  const auto cell = [](const std::vector<double>& v) {
    char buf[32];
    if (v.empty()) return std::string("–");
    std::snprintf(buf, sizeof buf, "%.0f", median(v));
    return std::string(buf);
  };
  std::vector<double> done;
  for (std::size_t i = 0; i < t.status.size(); ++i) {
    done.push_back(std::max(t.status[i], t.canvas.empty() ? 0.0 : t.canvas[i]));
  }
  std::printf("| %s | `%s` | %s | %s | %s | %s | %s | %.2f | %s |\n", task.c_str(), peer.c_str(),
              cell(t.status).c_str(), cell(t.canvas).c_str(), cell(t.rail).c_str(),
              cell(done).c_str(), cell(t.peer).c_str(), median(t.ratio), cell(t.undo).c_str());
  std::fflush(stdout);
}

class Bench {
 public:
  Bench(zv::window::AppWindow w, zv::document::ViewPtr v) : window_(std::move(w)), view_(v) {
    settle_.view = view_.get();
    GdkFrameClock* clock = gtk_widget_get_frame_clock(view_->canvas);
    g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &settle_);
  }

  GtkWidget* tool_page(const char* id) {
    zv::document::show_tool(view_, id);
    for (const auto& r : *view_->tools_panel->rows) {
      if (r.tool_id == id) {
        return gtk_widget_get_first_child(zv::tools_panel::find_tool_holder(r.row));
      }
    }
    std::fprintf(stderr, "no tool page %s\n", id);
    std::exit(1);
  }

  // Presses `button` and waits until the status line spoke and, when the run
  // changes the document, the view settled on the new content.
  void press_and_wait(GtkWidget* button, GtkWidget* status, bool changes, Times& t,
                      const std::function<void()>& between = {}) {
    gtk_widget_set_visible(status, FALSE);
    settle_.arm();
    const auto start = Clock::now();
    std::optional<Clock::time_point> spoke;
    g_signal_emit_by_name(button, "clicked");
    if (between) between();
    const bool ok = pump(
        [&] {
          if (!spoke && !view_->tool_running && !status_text(status).empty()) spoke = Clock::now();
          settle_.poll();
          return spoke && (!changes || settle_.done());
        },
        std::chrono::seconds(600));
    if (!ok) {
      std::fprintf(stderr, "the run never ended (status: %s)\n", status_text(status).c_str());
      std::exit(1);
    }
    t.status.push_back(ms(*spoke - start));
    if (changes) {
      t.canvas.push_back(ms(*settle_.canvas_at - start));
      t.rail.push_back(ms(*settle_.rail_at - start));
    }
    last_status_ = status_text(status);
    if (std::getenv("ZV_BENCH_VERBOSE") != nullptr)
      std::fprintf(stderr, "%s\n", last_status_.c_str());
  }

  void undo(Times& t) {
    settle_.arm();
    const auto start = Clock::now();
    g_action_group_activate_action(G_ACTION_GROUP(window_->window), "undo", nullptr);
    if (!pump(
            [&] {
              settle_.poll();
              return !view_->tool_running && settle_.done();
            },
            std::chrono::seconds(600))) {
      std::fputs("undo never settled\n", stderr);
      std::exit(1);
    }
    t.undo.push_back(ms(Clock::now() - start));
  }

  // One pair: ours then the peer's, or the peer's first on odd rounds.
  void pair(int round, Times& t, const std::function<void()>& ours,
            const std::vector<std::string>& peer) {
    double p = 0;
    if (round % 2 == 1) p = time_command(peer);
    ours();
    if (round % 2 == 0) p = time_command(peer);
    t.peer.push_back(p);
    const double done = std::max(t.status.back(), t.canvas.empty() ? 0.0 : t.canvas.back());
    t.ratio.push_back(done / p);
  }

  zv::document::DocumentView& view() { return *view_; }
  const std::string& last_status() const { return last_status_; }

 private:
  zv::window::AppWindow window_;
  zv::document::ViewPtr view_;
  Settle settle_;
  std::string last_status_;
};

int run(const fs::path& doc, const fs::path& other, const fs::path& work, int runs, int megabytes) {
  const std::optional<zv::window::AppWindow> started = zv::bench::start_window();
  if (!started) return 1;
  const zv::window::AppWindow& w = *started;
  zv::context::Seams& seams = zv::context::context().seams;
  seams.open_files_chooser = [other](GtkWidget*, zv::files::FileKind,
                                     bool) -> zv::task::Task<std::vector<fs::path>> {
    co_return std::vector<fs::path>{other};
  };
  fs::path split_dir = work / "split";
  seams.folder_chooser =
      [&split_dir](GtkWidget*, std::optional<fs::path>) -> zv::task::Task<std::optional<fs::path>> {
    co_return split_dir;
  };

  zv::window::open_path(w, doc);
  zv::document::ViewPtr view;
  if (!pump(
          [&] {
            view = zv::window::selected_view(w);
            return view && view->canvas != nullptr && gtk_widget_get_mapped(view->canvas) &&
                   !view->thumbnails.empty() && view->thumbnail_jobs.empty() &&
                   zv::canvas::totals(view->canvas).tiles > 0;
          },
          std::chrono::seconds(60))) {
    std::fputs("the document never showed\n", stderr);
    return 1;
  }
  Bench bench(w, view);
  const std::string out = (work / "peer.pdf").string();

  // The tools whose page runs at one press of its button.
  const struct {
    const char* tool;
    const char* task;
    const char* peer_name;
    std::vector<std::string> peer;
  } one_press[] = {
      {"rotate",
       "rotate every page by 90°",
       "qpdf --rotate=+90:1-z",
       {"qpdf", doc.string(), "--rotate=+90:1-z", out}},
      {"merge",
       "merge a second document after it",
       "qpdf --empty --pages DOC OTHER --",
       {"qpdf", "--empty", "--pages", doc.string(), other.string(), "--", out}},
  };
  for (const auto& run : one_press) {
    GtkWidget* page = bench.tool_page(run.tool);
    GtkWidget* apply = with_class(page, GTK_TYPE_BUTTON, "zv-primary").front();
    GtkWidget* status = gtk_widget_get_last_child(page);
    Times t;
    for (int i = 0; i < runs; ++i) {
      bench.pair(
          i, t, [&] { bench.press_and_wait(apply, status, true, t); }, run.peer);
      bench.undo(t);
    }
    print_row(run.task, run.peer_name, t);
  }
  {
    GtkWidget* page = bench.tool_page("split-by-size");
    GtkWidget* scale = first_of(page, GTK_TYPE_SCALE);
    gtk_range_set_value(GTK_RANGE(scale), megabytes);
    GtkWidget* calculate = with_class(page, GTK_TYPE_BUTTON, "zv-primary").front();
    GtkWidget* status = gtk_widget_get_last_child(page);
    // Moving the slider drops the plan shown, so the save button found
    // next is the new plan's.
    auto drop_plan = [&] {
      gtk_range_set_value(GTK_RANGE(scale), megabytes + 1);
      gtk_range_set_value(GTK_RANGE(scale), megabytes);
    };
    // The plan's own save button, pressed as soon as the plan shows it.
    auto save_when_planned = [&] {
      GtkWidget* save = nullptr;
      if (!pump(
              [&] {
                const auto buttons = with_class(page, GTK_TYPE_BUTTON, "zv-primary");
                if (buttons.size() > 1 && gtk_widget_is_sensitive(buttons[1])) save = buttons[1];
                return save != nullptr;
              },
              std::chrono::seconds(600))) {
        std::fputs("the plan never showed\n", stderr);
        std::exit(1);
      }
      g_signal_emit_by_name(save, "clicked");
    };
    // The peer's part length: the longest part our split made.
    fs::remove_all(split_dir);
    fs::create_directories(split_dir);
    Times probe;
    drop_plan();
    bench.press_and_wait(calculate, status, false, probe, save_when_planned);
    int parts = 0;
    int longest = 0;
    for (const auto& entry : fs::directory_iterator(split_dir)) {
      QPDF part;
      part.processFile(entry.path().c_str());
      longest = std::max(longest, static_cast<int>(part.getAllPages().size()));
      ++parts;
    }
    const std::string pattern = (work / "peer-%d.pdf").string();
    Times t;
    for (int i = 0; i < runs; ++i) {
      fs::remove_all(split_dir);
      fs::create_directories(split_dir);
      drop_plan();
      bench.pair(i, t,
                 [&] { bench.press_and_wait(calculate, status, false, t, save_when_planned); },
                 {"qpdf", "--split-pages=" + std::to_string(longest), doc.string(), pattern});
    }
    print_row("split by size at " + std::to_string(megabytes) + " MB (" + std::to_string(parts) +
                  " parts, up to " + std::to_string(longest) + " pages), plan and save",
              "qpdf --split-pages=" + std::to_string(longest), t);
  }
  std::fflush(stdout);
  // Like the program itself, end without tearing the toolkit down under the
  // engine thread.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "fixture") {
    make_fixture(std::atoi(argv[2]), argv[3], argc == 4 || std::string(argv[4]) != "text");
    return 0;
  }
  if (argc == 7 && std::string(argv[1]) == "run") {
    return run(fs::absolute(argv[2]), fs::absolute(argv[3]), fs::absolute(argv[4]),
               std::atoi(argv[5]), std::atoi(argv[6]));
  }
  std::fputs(
      "usage: zv-bench-toolruns fixture PAGES OUT.pdf [text]\n"
      "       zv-bench-toolruns run DOC.pdf OTHER.pdf WORKDIR RUNS MEGABYTES\n",
      stderr);
  return 2;
}
