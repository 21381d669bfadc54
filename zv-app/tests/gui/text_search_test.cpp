// A document tab's page text, copy, links and search, driven through the
// real window, engine and widgets: the clipboard is read back, keys go
// through the X server, URIs reach a recording launcher.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "gui_support.h"
#include "seam_log.h"
#include "tab_support.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/reload.h"
#include "zvapp/document/search.h"
#include "zvapp/document/text.h"
#include "zvapp/main/app.h"
#include "zvapp/window/open.h"
#include "zvapp/window/registry.h"
#include "zvcore/pdfium/library.h"
#include "zvlogic/i18n.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv::document {
namespace {

namespace fs = std::filesystem;
using namespace zv::testing;

// One line of Helvetica text at a height (PDF y, from the bottom).
std::string text_line(const std::string& text, int y) {
  return "BT /F1 18 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// Keys and pointer through the X server; the window sits at 0,0 and, with
// no window manager, has the keyboard while the pointer is over it.
void xdotool(const std::string& args) {
  ASSERT_TRUE(zv::testing::xdotool("mousemove 300 300 " + args)) << args;
}

std::optional<std::string> read_clipboard(GdkClipboard* clipboard) {
  struct Read {
    bool done = false;
    std::optional<std::string> text;
  } read;
  gdk_clipboard_read_text_async(
      clipboard, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Read*>(data);
        char* t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
        if (t != nullptr) r->text = t;
        g_free(t);
        r->done = true;
      },
      &read);
  pump_until([&] { return read.done; });
  return read.text;
}

void collect_labels(GtkWidget* root, std::vector<GtkLabel*>& out) {
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_LABEL(c)) out.push_back(GTK_LABEL(c));
    collect_labels(c, out);
  }
}

// A shown label under root whose text (as drawn) is text.
GtkLabel* find_label(GtkWidget* root, const std::string& text) {
  std::vector<GtkLabel*> labels;
  collect_labels(root, labels);
  for (GtkLabel* l : labels) {
    if (text_of(gtk_label_get_text(l)) == text) return l;
  }
  return nullptr;
}

struct Launch {
  GtkWindow* window = nullptr;
  std::string uri;
};

class TextSearch : public zv::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    zv::testing::set_uri_launcher([this](GtkWindow* w, const std::string& uri) {
      launches_.push_back({w, uri});
    });
  }
  void TearDown() override {
    zv::testing::set_uri_launcher(nullptr);
    WindowTest::TearDown();
  }

  // Opens the document through the window's open flow and gives its view
  // once the canvas has laid it out.
  ViewPtr open(const std::string& name, const Bytes& bytes) {
    const fs::path p = write_pdf(name, bytes);
    window_ = win();
    window::open_path(window_, p);
    EXPECT_TRUE(pump_until([&] { return !window_->documents.empty(); }));
    if (window_->documents.empty()) return nullptr;
    ViewPtr view = window_->documents.back().second;
    pump_until([&] { return !canvas::state(view->canvas).layout.rects.empty(); });
    settle();
    return view;
  }

  window::AppWindow window_;
  std::vector<Launch> launches_;
};

TEST_F(TextSearch, PageTextFollowsTheViewAndCopyJoinsThePages) {
  const ViewPtr view =
      open("text.pdf", zv::testing::raw_pages({RawPage(text_line("Alpha one", 700)),
                                               RawPage(text_line("Beta two", 700)),
                                               RawPage(text_line("Gamma three", 700))})
                           .build());
  ASSERT_TRUE(view);
  // The pages in view are read as the canvas shows and scrolls them.
  EXPECT_TRUE(
      pump_until([&] { return view->page_texts.contains(0) && view->page_links.contains(0); }));
  canvas::scroll_to_page(view->canvas, 2);
  EXPECT_TRUE(
      pump_until([&] { return view->page_texts.contains(2) && view->page_links.contains(2); }));
  ensure_page_text(view, 1);
  ASSERT_TRUE(pump_until([&] { return view->page_texts.size() == 3; }));
  EXPECT_TRUE(pump_until([&] { return view->pending_page_requests.empty(); }));

  // A reply to a request from before a load stores nothing and leaves the
  // newer request of the same page pending; replies come back in order, so
  // once page 1's has arrived, page 0's was handled.
  view->page_texts.erase(0);
  view->page_texts.erase(1);
  ensure_page_text(view, 0);
  ++view->content_epoch;
  ensure_page_text(view, 1);
  ASSERT_TRUE(pump_until([&] { return view->page_texts.contains(1); }));
  EXPECT_FALSE(view->page_texts.contains(0));
  EXPECT_TRUE(view->pending_page_requests.contains({PageRequest::Text, 0}));
  view->pending_page_requests.clear();
  ensure_page_text(view, 0);
  ASSERT_TRUE(pump_until([&] { return view->page_texts.contains(0); }));

  GdkClipboard* clipboard = gtk_widget_get_clipboard(view->root);
  GdkClipboard* primary = gtk_widget_get_primary_clipboard(view->root);
  gdk_clipboard_set_text(clipboard, "before");
  gdk_clipboard_set_text(primary, "primary before");
  gtk_widget_grab_focus(view->canvas);

  // Without a selection the clipboard keeps what it had.
  xdotool("key ctrl+c");
  settle();
  EXPECT_EQ(read_clipboard(clipboard), "before");

  // From "one" on the first page to "Gamma" on the third, either way round.
  using selection::TextSelection;
  for (const TextSelection& sel : {TextSelection{{0, 6}, {2, 4}}, TextSelection{{2, 4}, {0, 6}}}) {
    gdk_clipboard_set_text(clipboard, "before");
    view->text_selection = sel;
    xdotool("key ctrl+c");
    EXPECT_TRUE(pump_until([&] { return read_clipboard(clipboard) != "before"; }));
    EXPECT_EQ(read_clipboard(clipboard), "one\nBeta two\nGamma");
  }
  EXPECT_EQ(read_clipboard(primary), "primary before");

  // A page whose text is not cached gives nothing; the others join directly.
  view->page_texts.erase(1);
  EXPECT_EQ(selected_text(*view), "one\nGamma");
}

// Link rectangles in PDF space on a 612 × 792 page; the test's points are
// page view coordinates (y from the top).
constexpr const char* kWebLink = "https://example.com/a";
constexpr const char* kTrickyLink = "https://example.com/R&D <b>1</b>";

Bytes links_pdf() {
  auto raw = zv::testing::raw_pages(
      {RawPage(text_line("Links", 750), "/Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R]"),
       RawPage(text_line("Second page", 700))});
  auto link = [&](std::uint32_t number, int bottom, const std::string& action) {
    raw.object(number, "<< /Type /Annot /Subtype /Link /Rect [72 " + std::to_string(bottom) +
                           " 272 " + std::to_string(bottom + 40) + "] /Border [0 0 0] " + action +
                           " >>");
  };
  link(4, 700, std::string("/A << /S /URI /URI (") + kWebLink + ") >>");     // y 52 … 92
  link(5, 600, "/A << /S /URI /URI (file:///tmp/run.desktop) >>");           // y 152 … 192
  link(6, 500, "/Dest [12 0 R /Fit]");                                       // y 252 … 292
  link(7, 400, std::string("/A << /S /URI /URI (") + kTrickyLink + ") >>");  // y 352 … 392
  link(8, 300, "/A << /S /URI /URI (javascript:alert\\(1\\)) >>");           // y 452 … 492
  link(9, 200, "/A << /S /URI /URI (R&D <b>1</b>) >>");                      // y 552 … 592
  return raw.build();
}

std::string uri_of(const std::optional<LinkTarget>& t) {
  if (!t) return "none";
  if (const auto* u = std::get_if<pdfium::LinkToUri>(&*t)) return u->uri;
  return "page " + std::to_string(std::get<pdfium::LinkToPage>(*t).index);
}

TEST_F(TextSearch, LinksAskFirstAndOnlyWebAndMailLinksOpen) {
  const ViewPtr view = open("links.pdf", links_pdf());
  ASSERT_TRUE(view);
  ensure_page_links(view, 0);
  ASSERT_TRUE(pump_until([&] { return view->page_links.contains(0); }));
  EXPECT_EQ(uri_of(link_at(*view, 0, 100, 70)), kWebLink);
  EXPECT_EQ(uri_of(link_at(*view, 0, 272, 92)), kWebLink);  // right and bottom edges hit
  EXPECT_EQ(uri_of(link_at(*view, 0, 100, 270)), "page 1");
  EXPECT_EQ(uri_of(link_at(*view, 0, 100, 120)), "none");
  EXPECT_EQ(uri_of(link_at(*view, 1, 100, 70)), "none");  // links not read for that page

  // Cancel is the default: Enter answers it and nothing is launched.
  follow_link(view, *link_at(*view, 0, 100, 70));
  AdwMessageDialog* dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(dialog)), i18n::tr("link.open.title"));
  EXPECT_EQ(text_of(adw_message_dialog_get_body(dialog)),
            "The document wants to open:\n" + std::string(kWebLink));
  EXPECT_EQ(text_of(adw_message_dialog_get_default_response(dialog)), "cancel");
  EXPECT_EQ(text_of(adw_message_dialog_get_close_response(dialog)), "cancel");
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(dialog)); }));
  xdotool("key Return");
  EXPECT_TRUE(pump_until([] { return showing_dialog() == nullptr; }));
  settle();
  EXPECT_TRUE(launches_.empty());

  // "open" hands the URI, as stored, to the launcher with the tab's window.
  follow_link(view, *link_at(*view, 0, 100, 70));
  dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  adw_message_dialog_response(dialog, "open");
  ASSERT_TRUE(pump_until([&] { return !launches_.empty(); }));
  EXPECT_EQ(launches_[0].uri, kWebLink);
  EXPECT_EQ(launches_[0].window, GTK_WINDOW(window_->window));

  // Local files, scripts and scheme-less targets get a toast, no question,
  // and never reach the launcher, whoever asks.
  for (double y : {170.0, 470.0, 570.0}) {
    follow_link(view, *link_at(*view, 0, 100, y));
    settle();
    EXPECT_EQ(showing_dialog(), nullptr) << y;
  }
  task::spawn(confirm_open_link("file:///tmp/run.desktop", view->root));
  settle();
  EXPECT_EQ(showing_dialog(), nullptr);
  EXPECT_TRUE(pump_until([&] {
    const auto& shown = zv::testing::toasts_shown();
    return std::find(shown.begin(), shown.end(), i18n::tr("link.unsupported")) != shown.end();
  }));
  EXPECT_EQ(launches_.size(), 1u);

  // A page target goes there at once.
  follow_link(view, *link_at(*view, 0, 100, 270));
  EXPECT_TRUE(pump_until([&] { return canvas::page_in_view(view->canvas) == 1; }));
  EXPECT_EQ(showing_dialog(), nullptr);
}

TEST_F(TextSearch, DocumentTextIsShownAsItIs) {
  const ViewPtr view = open("links.pdf", links_pdf());
  ASSERT_TRUE(view);
  ensure_page_links(view, 0);
  ASSERT_TRUE(pump_until([&] { return view->page_links.contains(0); }));
  follow_link(view, *link_at(*view, 0, 100, 370));
  AdwMessageDialog* dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  const std::string body = "The document wants to open:\n" + std::string(kTrickyLink);
  GtkLabel* shown = find_label(GTK_WIDGET(dialog), body);
  ASSERT_NE(shown, nullptr) << "the body label does not show the URI verbatim";
  EXPECT_FALSE(gtk_label_get_use_markup(shown));
  adw_message_dialog_response(dialog, "open");
  ASSERT_TRUE(pump_until([&] { return !launches_.empty(); }));
  EXPECT_EQ(launches_[0].uri, kTrickyLink);

  // Toasts take their titles as markup; a text is escaped on the way in.
  show_toast(*view, "R&D <b>1</b>");
  EXPECT_TRUE(pump_until([&] { return find_label(view->toasts, "R&D <b>1</b>") != nullptr; }));
}

// Ten pages "Page 1" … "Page 10", with "needle" count times on the pages
// given (1-based); a second one is written "NEEDLE".
Bytes search_pdf(const std::vector<std::pair<int, int>>& needles) {
  std::vector<RawPage> pages;
  for (int i = 1; i <= 10; ++i) {
    std::string content = text_line("Page " + std::to_string(i), 740);
    for (const auto& [page, count] : needles) {
      if (page != i) continue;
      for (int k = 0; k < count; ++k) {
        content += text_line(k == 1 ? "NEEDLE" : "needle", 600 - 100 * k);
      }
    }
    pages.emplace_back(content);
  }
  return zv::testing::raw_pages(pages).build();
}

struct CounterLog {
  std::vector<std::string> texts;
  static void on_label(GObject* label, GParamSpec*, gpointer data) {
    auto& texts = static_cast<CounterLog*>(data)->texts;
    const std::string t = text_of(gtk_label_get_label(GTK_LABEL(label)));
    if (texts.empty() || texts.back() != t) texts.push_back(t);
  }
};

std::string counter(const DocumentView& view) {
  return text_of(gtk_label_get_label(GTK_LABEL(view.search_counter)));
}

TEST_F(TextSearch, SearchStreamsFromTheCurrentPageKeepsTheCurrentMatchAndRunsAgain) {
  const ViewPtr view = open("search.pdf", search_pdf({{2, 2}, {7, 1}, {8, 2}}));
  ASSERT_TRUE(view);
  ASSERT_NE(view->search_entry, nullptr);
  canvas::scroll_to_page(view->canvas, 4);
  ASSERT_TRUE(pump_until([&] { return canvas::page_in_view(view->canvas) == 4; }));

  CounterLog log;
  g_signal_connect(view->search_counter, "notify::label", G_CALLBACK(CounterLog::on_label), &log);
  g_action_group_activate_action(G_ACTION_GROUP(view->actions), "find", nullptr);
  EXPECT_TRUE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(view->search_bar)));
  gtk_editable_set_text(GTK_EDITABLE(view->search_entry), "needle");
  ASSERT_TRUE(pump_until([&] { return view->search.results.finished; }));
  // Pages 5 … 10 first, then 1 … 4: page 7's match is found first and stays
  // current while the matches of pages 8 and then 2 arrive before it.
  EXPECT_EQ(log.texts, (std::vector<std::string>{"1 of 1", "1 of 3", "3 of 5"}));
  const auto& results = view->search.results;
  std::vector<std::uint32_t> pages;
  for (const auto& m : results.matches) pages.push_back(m.page);
  EXPECT_EQ(pages, (std::vector<std::uint32_t>{1, 1, 6, 7, 7}));
  EXPECT_EQ(results.current, 2u);
  const canvas::CanvasOverlays& overlays = canvas::state(view->canvas).overlays;
  EXPECT_EQ(overlays.current_highlight, (canvas::HighlightRef{6, 0}));
  ASSERT_EQ(overlays.search_highlights.size(), 3u);
  EXPECT_EQ(overlays.search_highlights.at(7).size(), 2u);
  EXPECT_EQ(canvas::page_in_view(view->canvas), 6u);

  // Stepping wraps at both ends.
  g_action_group_activate_action(G_ACTION_GROUP(view->actions), "find-next", nullptr);
  g_action_group_activate_action(G_ACTION_GROUP(view->actions), "find-next", nullptr);
  g_action_group_activate_action(G_ACTION_GROUP(view->actions), "find-next", nullptr);
  EXPECT_EQ(counter(*view), "1 of 5");
  EXPECT_EQ(canvas::page_in_view(view->canvas), 1u);
  g_action_group_activate_action(G_ACTION_GROUP(view->actions), "find-previous", nullptr);
  EXPECT_EQ(counter(*view), "5 of 5");
  EXPECT_EQ(overlays.current_highlight, (canvas::HighlightRef{7, 1}));

  // A tool's result runs the search again on the new content from the
  // current page (page 8 now): the needle of page 9 is found first and
  // becomes current.
  auto reloading =
      reload_with(view, std::make_shared<const Bytes>(search_pdf({{3, 1}, {9, 1}})), std::nullopt);
  bool reloaded = false;
  task::spawn([](task::Task<bool> t, bool* out) -> task::Task<void> {
    *out = co_await std::move(t);
  }(std::move(reloading), &reloaded));
  ASSERT_TRUE(pump_until([&] { return reloaded && view->search.results.finished; }));
  EXPECT_EQ(counter(*view), "2 of 2");
  EXPECT_EQ(canvas::state(view->canvas).overlays.current_highlight, (canvas::HighlightRef{8, 0}));

  // Escape in the entry hides the bar and ends the search.
  gtk_widget_grab_focus(view->search_entry);
  xdotool("key Escape");
  EXPECT_TRUE(pump_until(
      [&] { return !gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(view->search_bar)); }));
  EXPECT_EQ(counter(*view), "");
  EXPECT_TRUE(view->search.results.matches.empty());
  EXPECT_FALSE(view->search.running);
  EXPECT_TRUE(canvas::state(view->canvas).overlays.search_highlights.empty());

  // Typing quickly: only the last query's matches ever appear.
  start_search(view, "Page");
  start_search(view, "needle");
  ASSERT_TRUE(pump_until([&] { return view->search.results.finished; }));
  for (const auto& m : view->search.results.matches) EXPECT_TRUE(m.page == 2 || m.page == 8);
  EXPECT_EQ(view->search.results.matches.size(), 2u);

  // Blank queries clear everything and search nothing.
  start_search(view, "  \t ");
  EXPECT_FALSE(view->search.running);
  EXPECT_EQ(counter(*view), "");
  start_search(view, "nowhere");
  ASSERT_TRUE(pump_until([&] { return view->search.results.finished; }));
  EXPECT_EQ(counter(*view), "No results");

  // On single pages a match elsewhere switches the page shown first.
  canvas::set_mode(view->canvas, false, layout::ViewMode::Single);
  canvas::scroll_to_page(view->canvas, 0);
  start_search(view, "needle");
  ASSERT_TRUE(pump_until([&] { return view->search.results.finished; }));
  EXPECT_EQ(counter(*view), "1 of 2");
  EXPECT_EQ(canvas::page_in_view(view->canvas), 2u);
}

}  // namespace
}  // namespace zv::document
