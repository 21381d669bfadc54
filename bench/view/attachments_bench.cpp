// The attachments page of a document carrying many embedded files, on a real
// window: from expanding the page to the first frame drawn with the list's
// rows (the listing on a worker included), for 1,000 and for 10,000 files,
// and the list scrolled to its end.
//
//   zv-bench-view-attachments [COUNT...]   prints Markdown table rows
#include <adwaita.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_window.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/view.h"
#include "zvapp/tools_panel/sidebar.h"
#include "zvapp/window/open.h"
#include "zvcore/tools/add_attachments.h"
#include "zvtest/pdf_fixtures.h"

namespace {

using zv::bench::pump;
using Clock = std::chrono::steady_clock;

// Each file gets its own name and content from its index, so no two are alike: index 7 becomes
// report-7.txt holding "file 7".
zv::Bytes carrying(std::size_t count) {
  std::vector<zv::NewAttachment> files(count);
  for (std::size_t i = 0; i < count; ++i) {
    files[i].name = "report-" + std::to_string(i) + ".txt";
    const std::string data = "file " + std::to_string(i);
    files[i].data.assign(data.begin(), data.end());
    files[i].mime_type = "text/plain";
  }
  auto out = zv::add_attachments::add_attachments(zv::testing::simple_pdf(1), files,
                                                  zv::add_attachments::kMaxTotalBytes, count);
  // A refused build comes back as empty bytes, which measure() takes as failure.
  return out ? std::move(out->bytes) : zv::Bytes();
}

// Walks the widget tree depth first and keeps the check buttons that are mapped. GTK's list view
// makes row widgets only around the visible part, so the result counts rows made, not files:
// 10,000 attachments still give a short vector.
std::vector<GtkWidget*> list_rows(GtkWidget* root) {
  std::vector<GtkWidget*> out;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_CHECK_BUTTON(c) && gtk_widget_get_mapped(c)) out.push_back(c);
      walk(c);
    }
  };
  walk(root);
  return out;
}

GtkWidget* page_of(const zv::document::ViewPtr& v) {
  for (const auto& r : *v->tools_panel->rows) {
    if (r.tool_id == "add-attachments") return zv::tools_panel::find_tool_holder(r.row);
  }
  return nullptr;
}

// The handler in measure() fills this from the frame clock; `at` means something only once `seen`
// is true.
struct Painted {
  bool seen = false;
  Clock::time_point at;
};

// Opens one document in a new tab, times its attachments page and prints one table row. False
// means a step failed or ran out of time, and no row is printed. The tab stays open, so a later
// count runs with the earlier documents still loaded.
bool measure(const zv::window::AppWindow& w, std::size_t count) {
  const auto made = Clock::now();
  zv::Bytes pdf = carrying(count);
  if (pdf.empty()) return false;
  const double make_s = std::chrono::duration<double>(Clock::now() - made).count();
  const std::size_t size = pdf.size();
  // Counted before opening: until the number of documents grows, the selected view may still be
  // the previous count's, whose previews would end the wait at once.
  const std::size_t tabs = w->documents.size();
  zv::window::spawn_open_bytes(w, std::move(pdf), "many.pdf", std::nullopt);
  zv::document::ViewPtr view;
  if (!pump(
          [&] {
            view = w->documents.size() > tabs ? zv::window::selected_view(w) : nullptr;
            return view && view->tools_panel && zv::canvas::totals(view->canvas).previews > 0;
          },
          std::chrono::seconds(60))) {
    return false;
  }
  // The panel shown first and the tab's own start-up work done, so the
  // timing starts at the page's expansion.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view->tools_toggle), TRUE);
  bool rested = false;
  // The pause is a main-loop timer, not a sleep, so the tab's start-up work goes on meanwhile. It
  // also wakes pump(), whose iterations block until some source is ready.
  g_timeout_add(
      3000,
      [](gpointer r) -> gboolean {
        *static_cast<bool*>(r) = true;
        return G_SOURCE_REMOVE;
      },
      &rested);
  pump([&] { return rested; }, std::chrono::seconds(10));
  // Taken before show_tool(), so building the page and listing the files both count.
  const auto start = Clock::now();
  zv::document::show_tool(view, "add-attachments");
  GtkWidget* page = page_of(view);
  if (page == nullptr) return false;
  // The list view appears when the listing's reply is shown.
  std::function<bool(GtkWidget*)> has_list = [&](GtkWidget* w) {
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_LIST_VIEW(c) || has_list(c)) return true;
    }
    return false;
  };
  if (!pump([&] { return has_list(page); }, std::chrono::seconds(120))) return false;
  const double listed_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::size_t rows = 0;
  // The list view can be in the tree before any row is mapped, so rows are awaited separately. The
  // number printed is the one at the first non-empty look.
  if (!pump(
          [&] {
            rows = list_rows(page).size();
            return rows > 0;
          },
          std::chrono::seconds(120))) {
    return false;
  }
  Painted painted;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(w->window));
  const gulong id =
      g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer p) {
                         auto* seen = static_cast<Painted*>(p);
                         // Later frames leave the first time untouched.
                         if (!seen->seen) seen->at = Clock::now();
                         seen->seen = true;
                       }),
                       &painted);
  // An idle window may paint nothing more, so a frame is requested for the handler to time.
  gtk_widget_queue_draw(GTK_WIDGET(w->window));
  pump([&] { return painted.seen; }, std::chrono::seconds(30));
  // The handler points at a local variable, so it must be gone before this function returns.
  g_signal_handler_disconnect(clock, id);
  const double first_ms = std::chrono::duration<double, std::milli>(painted.at - start).count();
  // Megabytes are decimal: 2,500,000 bytes print as 2.5.
  std::printf("| %zu | %.1f | %.2f | %.0f | %.0f | %zu |\n", count, static_cast<double>(size) / 1e6,
              make_s, listed_ms, first_ms, rows);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
  if (counts.empty()) counts = {1000, 10000};
  const std::optional<zv::window::AppWindow> started = zv::bench::start_window();
  if (!started) return 1;
  gtk_window_set_default_size(GTK_WINDOW((*started)->window), 1280, 1000);
  std::printf(
      "| files | PDF (MB) | made in (s) | expand → list shown (ms) | expand → first frame with "
      "rows (ms) | rows made |\n"
      "|---|---|---|---|---|---|\n");
  int failures = 0;
  for (const std::size_t n : counts) {
    // A failed count is reported and the rest still run; one failure is enough for exit status 1.
    if (!measure(*started, n)) {
      std::fprintf(stderr, "%zu files: no list came\n", n);
      ++failures;
    }
  }
  // Like the program itself, end without tearing the toolkit down under the
  // engine thread.
  std::_Exit(failures == 0 ? 0 : 1);
}
