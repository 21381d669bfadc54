// The desktop shell driven through the real application object: actions,
// the style provider, the home page, opening (all roads), closing and
// quitting with unsaved work, tear-off and drops.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gui_support.h"
#include "seam_log.h"
#include "tab_support.h"
#include "zvapp/context/context.h"
#include "zvapp/files/recent.h"
#include "zvapp/files/uri.h"
#include "zvapp/main/app.h"
#include "zvapp/style/style.h"
#include "zvapp/voice/voice.h"
#include "zvapp/window/open.h"
#include "zvapp/window/registry.h"
#include "zvcore/pdfium/library.h"
#include "zvcore/tools/protect.h"
#include "zvtest/env_var.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/stderr_capture.h"
#include "zvtest/temp_dir.h"

namespace zv::main {
namespace {

namespace fs = std::filesystem;
using namespace zv::testing;

std::vector<std::string> g_opened_uris;

class Shell : public zv::testing::WindowTest {
 protected:
  GActionGroup* app_actions() { return G_ACTION_GROUP(app_); }

  static int tabs(const window::AppWindow& w) { return adw_tab_view_get_n_pages(w->tab_view); }
  bool wait_tabs(const window::AppWindow& w, int n) {
    return pump_until([&] { return tabs(w) == n; });
  }
};

int flow_children(GtkWidget* flow) {
  int n = 0;
  for (GtkWidget* c = gtk_widget_get_first_child(flow); c; c = gtk_widget_get_next_sibling(c)) ++n;
  return n;
}

TEST_F(Shell, ActionsAcceleratorsAndTheFolderAction) {
  const char* enabled[] = {"open-folder", "update-details", "about",     "preferences",
                           "new-window",  "quit",           "cert-sign", "image-convert",
                           "batch",       "watched-folders"};
  for (const char* name : enabled) {
    EXPECT_TRUE(g_action_group_get_action_enabled(app_actions(), name)) << name;
  }
  // Off until a read-aloud runs.
  const char* disabled[] = {"pause-speaking", "resume-speaking", "stop-speaking"};
  for (const char* name : disabled) {
    EXPECT_TRUE(g_action_group_has_action(app_actions(), name)) << name;
    EXPECT_FALSE(g_action_group_get_action_enabled(app_actions(), name)) << name;
  }
  // Activating a speech action without a client does nothing.
  g_action_group_activate_action(app_actions(), "stop-speaking", nullptr);
  // The read-aloud's states switch them.
  struct Case {
    speech::SpeechState state;
    bool pause, resume, stop;
  };
  for (const Case c : {Case{speech::SpeechState::Speaking, true, false, true},
                       Case{speech::SpeechState::Paused, false, true, true},
                       Case{speech::SpeechState::Idle, false, false, false}}) {
    voice::update_speech_actions(G_ACTION_MAP(app_), c.state);
    EXPECT_EQ(g_action_group_get_action_enabled(app_actions(), "pause-speaking"), c.pause);
    EXPECT_EQ(g_action_group_get_action_enabled(app_actions(), "resume-speaking"), c.resume);
    EXPECT_EQ(g_action_group_get_action_enabled(app_actions(), "stop-speaking"), c.stop);
  }

  GtkApplication* gapp = GTK_APPLICATION(app_);
  auto accels = [gapp](const char* action) {
    std::vector<std::string> out;
    char** list = gtk_application_get_accels_for_action(gapp, action);
    for (char** a = list; *a; ++a) out.emplace_back(*a);
    g_strfreev(list);
    return out;
  };
  EXPECT_EQ(accels("app.quit"), std::vector<std::string>{"<Control>q"});
  EXPECT_EQ(accels("app.new-window"), std::vector<std::string>{"<Control>n"});
  EXPECT_EQ(accels("app.preferences"), std::vector<std::string>{"<Control>comma"});
  EXPECT_EQ(accels("win.open"), std::vector<std::string>{"<Control>o"});
  EXPECT_EQ(accels("win.redo"), (std::vector<std::string>{"<Shift><Control>z", "<Control>y"}));
  EXPECT_EQ(accels("win.close-tab"), std::vector<std::string>{"<Control>w"});

  // Only file URIs of existing folders reach the desktop's handler.
  zv::testing::set_uri_opener(
      [](GtkWindow*, const std::string& uri) { g_opened_uris.push_back(uri); });
  const fs::path pdf = write_pdf("a.pdf", zv::testing::simple_pdf(1));
  auto uri_of = [](const fs::path& p) {
    GFile* f = g_file_new_for_path(p.c_str());
    char* u = g_file_get_uri(f);
    std::string s(u);
    g_free(u);
    g_object_unref(f);
    return s;
  };
  for (const std::string& uri : {std::string("https://example.com/"), uri_of(pdf),
                                 uri_of(dir_.path() / "missing"), uri_of(dir_.path())}) {
    g_action_group_activate_action(app_actions(), "open-folder", g_variant_new_string(uri.c_str()));
  }
  EXPECT_EQ(g_opened_uris, std::vector<std::string>{uri_of(dir_.path())});

  // A new window, and the title rules of the home page.
  g_action_group_activate_action(app_actions(), "new-window", nullptr);
  EXPECT_EQ(window::all_windows().size(), 2u);
  const window::AppWindow w = win();
  EXPECT_EQ(text_of(adw_window_title_get_title(w->title)), "Zorvia");
  EXPECT_EQ(text_of(gtk_window_get_title(GTK_WINDOW(w->window))), "Zorvia");
  for (const char* name : {"save", "save-as", "print", "undo", "redo"}) {
    EXPECT_FALSE(g_action_group_get_action_enabled(G_ACTION_GROUP(w->window), name)) << name;
  }
}

TEST_F(Shell, OneProviderFollowsTheDarkStyle) {
  GtkCssProvider* provider = style::provider();
  ASSERT_NE(provider, nullptr);
  AdwStyleManager* manager = adw_style_manager_get_default();
  adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
  settle();
  char* light = gtk_css_provider_to_string(provider);
  EXPECT_NE(std::string(light).find("rgb(251,251,248)"), std::string::npos) << light;  // page
  g_free(light);
  adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
  settle();
  EXPECT_EQ(style::provider(), provider);
  char* dark = gtk_css_provider_to_string(provider);
  EXPECT_NE(std::string(dark).find("rgb(43,214,115)"), std::string::npos);  // dark accent
  EXPECT_EQ(std::string(dark).find("rgb(251,251,248)"), std::string::npos);
  g_free(dark);
  EXPECT_EQ(gtk_widget_get_default_direction(), GTK_TEXT_DIR_LTR);
}

TEST_F(Shell, HomePageToolsAndRecentFiles) {
  window::AppWindow w = win();
  std::vector<GtkWidget*> flows;
  collect_widgets(GTK_WIDGET(w->home_box), GTK_TYPE_FLOW_BOX, flows);
  ASSERT_EQ(flows.size(), 4u);  // no recent files yet
  std::vector<int> counts;
  for (GtkWidget* f : flows) counts.push_back(flow_children(f));
  EXPECT_EQ(counts, (std::vector<int>{7, 4, 9, 6}));

  // A recent PDF appears after the home page is rebuilt; a missing one does not.
  const fs::path pdf = write_pdf("recent.pdf", zv::testing::simple_pdf(1));
  files::add_recent_file(pdf);
  files::add_recent_file(dir_.path() / "gone.pdf");
  ASSERT_TRUE(pump_until([&] { return !files::recent_pdf_files(8).empty(); }));
  EXPECT_EQ(files::recent_pdf_files(8), std::vector<fs::path>{pdf});
  window::show_home(w);
  flows.clear();
  collect_widgets(GTK_WIDGET(w->home_box), GTK_TYPE_FLOW_BOX, flows);
  ASSERT_EQ(flows.size(), 5u);
  EXPECT_EQ(flow_children(flows.front()), 1);
  std::vector<GtkWidget*> buttons;
  collect_widgets(flows.front(), GTK_TYPE_BUTTON, buttons);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(text_of(gtk_widget_get_tooltip_text(buttons[0])), pdf.string());
  // Clicking it opens the file in this window.
  g_signal_emit_by_name(buttons[0], "clicked");
  EXPECT_TRUE(wait_tabs(w, 1));
}

TEST_F(Shell, OpeningTitlesRecentAndTheSameFile) {
  window::AppWindow w = win();
  const fs::path pdf = write_pdf("report.pdf", zv::testing::simple_pdf(2));
  window::open_path(w, pdf);
  ASSERT_TRUE(wait_tabs(w, 1));
  settle();
  EXPECT_EQ(text_of(adw_window_title_get_title(w->title)), "report.pdf");
  EXPECT_EQ(text_of(adw_window_title_get_subtitle(w->title)), dir_.path().string());
  EXPECT_EQ(text_of(gtk_window_get_title(GTK_WINDOW(w->window))), "report.pdf — Zorvia");
  EXPECT_TRUE(g_action_group_get_action_enabled(G_ACTION_GROUP(w->window), "save"));
  EXPECT_FALSE(g_action_group_get_action_enabled(G_ACTION_GROUP(w->window), "undo"));
  EXPECT_TRUE(pump_until([&] { return !files::recent_pdf_files(1).empty(); }));
  EXPECT_EQ(files::recent_pdf_files(1), std::vector<fs::path>{pdf});

  // The same file by a link, a hard link or "./" selects the tab again.
  fs::create_symlink(pdf, dir_.path() / "link.pdf");
  fs::create_hard_link(pdf, dir_.path() / "hard.pdf");
  const fs::path other = write_pdf("other.pdf", zv::testing::simple_pdf(1));
  window::open_path(w, other);
  ASSERT_TRUE(wait_tabs(w, 2));
  for (const fs::path& same :
       {dir_.path() / "link.pdf", dir_.path() / "hard.pdf", dir_.path() / "." / "report.pdf"}) {
    window::open_path(w, same);
    settle();
    EXPECT_EQ(tabs(w), 2) << same;
    EXPECT_EQ(window::selected_view(w)->path, pdf) << same;
    adw_tab_view_set_selected_page(w->tab_view, adw_tab_view_get_nth_page(w->tab_view, 1));
  }

  // Unsaved: the mark in the header and the tab, never in the window title.
  auto view = window::selected_view(w);
  history::push(view->history, std::make_shared<const Bytes>(zv::testing::simple_pdf(3)));
  window::refresh_window(w);
  EXPECT_EQ(text_of(adw_window_title_get_title(w->title)), "• other.pdf");
  EXPECT_EQ(text_of(gtk_window_get_title(GTK_WINDOW(w->window))), "other.pdf — Zorvia");
  EXPECT_TRUE(g_action_group_get_action_enabled(G_ACTION_GROUP(w->window), "undo"));
}

// Requests for one file while its opening is under way (two launches in
// quick succession, the same name twice on a command line) end in its one tab.
TEST_F(Shell, OpensOfOneFileAtOnceGiveOneTab) {
  window::AppWindow w = win();
  g_action_group_activate_action(app_actions(), "new-window", nullptr);
  ASSERT_EQ(window::all_windows().size(), 2u);
  window::AppWindow other = window::all_windows().back();
  const fs::path pdf = write_pdf("twice.pdf", zv::testing::simple_pdf(2));
  window::open_path(w, pdf);
  window::open_path(w, pdf);
  window::open_path(other, dir_.path() / "." / "twice.pdf");
  EXPECT_TRUE(window::opening_files());
  ASSERT_TRUE(pump_until([&] { return !window::opening_files(); }));
  settle();
  EXPECT_EQ(tabs(w), 1);
  EXPECT_EQ(tabs(other), 0);
  // The waiting request of the other window selected the tab where it is.
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(w->window)); }));
}

// A launch with files makes its window for them: the home page is neither
// built nor shown before the first tab, and comes only when no tab does.
TEST_F(Shell, FilesOpenedIntoANewWindowSkipItsHomePage) {
  for (const auto& w : window::all_windows()) window::destroy_window(w);
  settle();
  const fs::path good = write_pdf("good.pdf", zv::testing::simple_pdf(2));
  const fs::path damaged = dir_.path() / "damaged.pdf";
  std::ofstream(damaged) << "%PDF-1.7 this is not a document";
  struct Case {
    const char* name;
    std::vector<GFile*> files;
    bool alert;  // the open fails with one
    int tabs;
  };
  const Case cases[] = {
      {"a document", {g_file_new_for_path(good.c_str())}, false, 1},
      {"a damaged file", {g_file_new_for_path(damaged.c_str())}, true, 0},
      {"a damaged file and a document",
       {g_file_new_for_path(damaged.c_str()), g_file_new_for_path(good.c_str())},
       true,
       1},
      {"no local file", {g_file_new_for_uri("https://example.invalid/a.pdf")}, false, 0},
  };
  auto home_built = [](const window::AppWindow& w) {
    return gtk_widget_get_first_child(GTK_WIDGET(w->home_box)) != nullptr;
  };
  auto showing = [](const window::AppWindow& w) {
    return std::string(gtk_stack_get_visible_child_name(w->stack));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_application_open(G_APPLICATION(app_), const_cast<GFile**>(c.files.data()),
                       static_cast<int>(c.files.size()), "");
    for (GFile* f : c.files) g_object_unref(f);
    ASSERT_EQ(window::all_windows().size(), 1u);
    const window::AppWindow w = win();
    if (c.tabs > 0) {
      bool home_before_tab = false;
      ASSERT_TRUE(pump_until([&] {
        home_before_tab = home_before_tab || home_built(w);
        return tabs(w) == c.tabs && !window::opening_files();
      }));
      EXPECT_FALSE(home_before_tab);
      EXPECT_FALSE(home_built(w));
      EXPECT_EQ(showing(w), "docs");
    }
    if (c.alert) {
      AdwMessageDialog* d = wait_for_dialog();
      ASSERT_NE(d, nullptr);
      adw_message_dialog_response(d, "ok");
      pump_until([] { return showing_dialog() == nullptr; });
    }
    if (c.tabs == 0) {
      EXPECT_TRUE(pump_until([&] { return showing(w) == "home" && home_built(w); }));
      EXPECT_EQ(tabs(w), 0);
    }
    window::destroy_window(w);
    settle();
  }
}

TEST_F(Shell, TimingSaveUndoAndRedo) {
  window::AppWindow w = win();
  const fs::path pdf = write_pdf("t.pdf", zv::testing::simple_pdf(1));
  {
    zv::testing::EnvVar timing("ZV_TIMING", "");
    zv::testing::StderrCapture err(dir_.path() / "stderr.txt");
    window::open_path(w, pdf);
    ASSERT_TRUE(wait_tabs(w, 1));
    settle();
    std::vector<std::string> labels;
    std::istringstream lines(err.text());
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("[tiempo] ")) labels.push_back(line.substr(9, line.find(':') - 9));
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"leer", "abrir en el motor", "pestaña", "abierto"}));
  }

  // An edit, then save: the file holds the edit and the mark goes.
  auto view = window::selected_view(w);
  const Bytes edited = zv::testing::simple_pdf(2);
  history::push(view->history, std::make_shared<const Bytes>(edited));
  window::refresh_window(w);
  g_action_group_activate_action(G_ACTION_GROUP(w->window), "save", nullptr);
  ASSERT_TRUE(pump_until([&] { return history::is_saved(view->history); }));
  EXPECT_EQ(zv::testing::read_file_bytes(pdf), edited);
  EXPECT_EQ(text_of(adw_window_title_get_title(w->title)), "t.pdf");

  // Undo reloads the first entry; then redo is on and undo off.
  g_action_group_activate_action(G_ACTION_GROUP(w->window), "undo", nullptr);
  ASSERT_TRUE(pump_until(
      [&] { return !g_action_group_get_action_enabled(G_ACTION_GROUP(w->window), "undo"); }));
  EXPECT_EQ(view->history.current, 0u);
  EXPECT_FALSE(g_action_group_get_action_enabled(G_ACTION_GROUP(w->window), "undo"));
  EXPECT_TRUE(g_action_group_get_action_enabled(G_ACTION_GROUP(w->window), "redo"));
  EXPECT_EQ(text_of(adw_window_title_get_title(w->title)), "• t.pdf");
  // While a changing tool runs, redo does nothing although it stays on.
  view->tool_running = true;
  g_action_group_activate_action(G_ACTION_GROUP(w->window), "redo", nullptr);
  settle();
  EXPECT_EQ(view->history.current, 0u);
  view->tool_running = false;
  g_action_group_activate_action(G_ACTION_GROUP(w->window), "redo", nullptr);
  ASSERT_TRUE(pump_until([&] { return view->opened.page_count == 2; }));
}

TEST_F(Shell, MergedBytesOpenWithoutAPath) {
  window::AppWindow w = win();
  // The job as the start-tool flow runs it; one input is not a merge.
  auto run_merge = [](std::vector<Bytes> inputs) {
    std::optional<Result<Bytes>> out;
    task::spawn([](std::vector<Bytes> in, std::optional<Result<Bytes>>* o) -> task::Task<void> {
      auto job = window::merge_pdfs_job(std::move(in), "merge");
      *o = co_await std::move(job);
    }(std::move(inputs), &out));
    EXPECT_TRUE(pump_until([&] { return out.has_value(); }));
    return out;
  };
  auto one = run_merge({zv::testing::simple_pdf(1)});
  ASSERT_TRUE(one.has_value());
  ASSERT_FALSE(one->has_value());
  EXPECT_EQ(one->error().kind, CoreErrorKind::InvalidArgument);

  auto merged = run_merge({zv::testing::simple_pdf(1), zv::testing::simple_pdf(2)});
  ASSERT_TRUE(merged.has_value());
  ASSERT_TRUE(merged->has_value());
  window::spawn_open_bytes(w, std::move(**merged), std::nullopt, "merge");
  ASSERT_TRUE(wait_tabs(w, 1));
  settle();
  auto view = window::selected_view(w);
  EXPECT_EQ(view->opened.page_count, 3u);
  EXPECT_EQ(view->path, std::nullopt);
  EXPECT_EQ(text_of(adw_window_title_get_title(w->title)), "• PDF");
  EXPECT_EQ(text_of(adw_window_title_get_subtitle(w->title)), "");
  AdwTabPage* page = adw_tab_view_get_selected_page(w->tab_view);
  EXPECT_EQ(text_of(adw_tab_page_get_title(page)), "• PDF");
  EXPECT_EQ(text_of(adw_tab_page_get_tooltip(page)), "");
  EXPECT_TRUE(files::recent_pdf_files(8).empty());

  // Tools outside the catalog open nothing.
  g_action_group_activate_action(G_ACTION_GROUP(w->window), "start-tool",
                                 g_variant_new_string("no-such-tool"));
  settle();
  EXPECT_EQ(tabs(w), 1);
  EXPECT_EQ(showing_dialog(), nullptr);
}

// The visible file chooser (the desktop's own dialog, run in-process here).
GtkWidget* showing_chooser() {
  GListModel* list = gtk_window_get_toplevels();
  GtkWidget* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(list) && !found; ++i) {
    auto* w = static_cast<GtkWidget*>(g_list_model_get_item(list, i));
    if (GTK_IS_FILE_CHOOSER(w) && gtk_widget_get_visible(w)) found = w;
    g_object_unref(w);
  }
  return found;
}

TEST_F(Shell, OpenAndStartToolGoThroughTheChooser) {
  window::AppWindow w = win();
  const fs::path pdf = write_pdf("pick.pdf", zv::testing::simple_pdf(2));
  GtkWidget* d = nullptr;

  // "<Control>t" shows the open dialog for several files; dismissed, nothing opens.
  g_action_group_activate_action(G_ACTION_GROUP(w->window), "open-tab", nullptr);
  ASSERT_TRUE(pump_until([&] { return (d = showing_chooser()) != nullptr; }));
  EXPECT_EQ(text_of(gtk_window_get_title(GTK_WINDOW(d))), "Open…");
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(d)));
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([] { return showing_chooser() == nullptr; }));
  settle();
  EXPECT_EQ(tabs(w), 0);

  // A tool tile asks for one PDF and opens it.
  g_action_group_activate_action(G_ACTION_GROUP(w->window), "start-tool",
                                 g_variant_new_string("rotate"));
  ASSERT_TRUE(pump_until([&] { return (d = showing_chooser()) != nullptr; }));
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(d)));
  GFile* file = g_file_new_for_path(pdf.c_str());
  gtk_file_chooser_set_file(GTK_FILE_CHOOSER(d), file, nullptr);
  g_object_unref(file);
  ASSERT_TRUE(pump_until([&] { return chooser_gives(GTK_FILE_CHOOSER(d), pdf); }));
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(wait_tabs(w, 1));
  EXPECT_EQ(window::selected_view(w)->path, pdf);
}

TEST_F(Shell, BadInputGivesTheAlertAndNoTab) {
  window::AppWindow w = win();
  const fs::path damaged = dir_.path() / "damaged.pdf";
  std::ofstream(damaged) << "%PDF-1.7 this is not a document";
  std::ofstream(dir_.path() / "empty.pdf").flush();
  ASSERT_EQ(::mkfifo((dir_.path() / "fifo.pdf").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string body_start;
  };
  // The body names the file, kept apart from the sentence, and says why.
  auto named = [](const std::string& name) { return "“\u2068" + name + "\u2069”: "; };
  const Case cases[] = {
      {damaged, named("damaged.pdf") + "The PDF is damaged"},
      {dir_.path() / "empty.pdf", named("empty.pdf") + "The PDF is damaged"},
      {dir_.path() / "fifo.pdf", named("fifo.pdf") + "This isn’t a regular file"},
      {dir_.path(), named(fs::path(dir_.path()).filename().string()) + "This is a folder"},
      {dir_.path() / "vanished.pdf", named("vanished.pdf") + "The file or folder doesn’t exist"},
  };
  for (const Case& c : cases) {
    window::open_path(w, c.path);
    AdwMessageDialog* d = wait_for_dialog();
    ASSERT_NE(d, nullptr) << c.path;
    EXPECT_EQ(text_of(adw_message_dialog_get_heading(d)), "Couldn’t open the PDF.");
    EXPECT_TRUE(text_of(adw_message_dialog_get_body(d)).starts_with(c.body_start))
        << text_of(adw_message_dialog_get_body(d));
    adw_message_dialog_response(d, "ok");
    pump_until([] { return showing_dialog() == nullptr; });
    EXPECT_EQ(tabs(w), 0);
  }
  EXPECT_TRUE(files::recent_pdf_files(8).empty());
}

TEST_F(Shell, ProtectedPdfAnsweredWrongThenRight) {
  window::AppWindow w = win();
  const Bytes plain = zv::testing::simple_pdf(1);
  auto locked = protect::protect(plain, SecretString("right"), std::nullopt);
  ASSERT_TRUE(locked.has_value());
  const fs::path pdf = write_pdf("locked.pdf", *locked);
  window::open_path(w, pdf);
  for (const auto& [answer, expected] :
       {std::pair{"wrong", "This PDF is encrypted. Enter the password to open it."},
        std::pair{"right", "Incorrect password. Try again."}}) {
    AdwMessageDialog* d = wait_for_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text_of(adw_message_dialog_get_heading(d)), "Protected Document");
    EXPECT_EQ(text_of(adw_message_dialog_get_body(d)), std::string(expected) + "\n\nlocked.pdf");
    gtk_editable_set_text(GTK_EDITABLE(adw_message_dialog_get_extra_child(d)), answer);
    adw_message_dialog_response(d, "open");
    pump_until([d] { return showing_dialog() != d; });
  }
  ASSERT_TRUE(wait_tabs(w, 1));
  EXPECT_EQ(window::selected_view(w)->known_passwords.size(), 1u);
}

TEST_F(Shell, CloseAndQuitAskAboutUnsavedWork) {
  window::AppWindow w = win();
  window::open_path(w, write_pdf("a.pdf", zv::testing::simple_pdf(1)));
  ASSERT_TRUE(wait_tabs(w, 1));
  auto view = window::selected_view(w);
  history::push(view->history, std::make_shared<const Bytes>(zv::testing::simple_pdf(2)));

  // Close tab: cancel keeps it, discard closes it and the home page returns.
  g_action_group_activate_action(G_ACTION_GROUP(w->window), "close-tab", nullptr);
  AdwMessageDialog* d = wait_for_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(d)),
            "Do you want to save the changes to a.pdf?");
  adw_message_dialog_response(d, "cancel");
  pump_until([] { return showing_dialog() == nullptr; });
  settle();
  EXPECT_EQ(tabs(w), 1);
  g_action_group_activate_action(G_ACTION_GROUP(w->window), "close-tab", nullptr);
  d = wait_for_dialog();
  ASSERT_NE(d, nullptr);
  adw_message_dialog_response(d, "discard");
  ASSERT_TRUE(wait_tabs(w, 0));
  EXPECT_STREQ(gtk_stack_get_visible_child_name(w->stack), "home");
  EXPECT_TRUE(view->shut_down);

  // Quit: a cancelled question keeps every window; discarding ends them all.
  window::open_path(w, write_pdf("b.pdf", zv::testing::simple_pdf(1)));
  ASSERT_TRUE(wait_tabs(w, 1));
  view = window::selected_view(w);
  history::push(view->history, std::make_shared<const Bytes>(zv::testing::simple_pdf(2)));
  g_action_group_activate_action(app_actions(), "quit", nullptr);
  d = wait_for_dialog();
  ASSERT_NE(d, nullptr);
  adw_message_dialog_response(d, "cancel");
  pump_until([] { return showing_dialog() == nullptr; });
  settle();
  EXPECT_EQ(window::all_windows().size(), 1u);
  g_action_group_activate_action(app_actions(), "quit", nullptr);
  d = wait_for_dialog();
  ASSERT_NE(d, nullptr);
  adw_message_dialog_response(d, "discard");
  EXPECT_TRUE(pump_until([] { return window::all_windows().empty(); }));
}

// Closed with ×, the batch window only hides; it never stands in for a
// main window and goes once nothing else is showing.
TEST_F(Shell, AHiddenBatchWindowNeitherAnswersALaunchNorOutlivesTheLastWindow) {
  window::AppWindow w = win();
  g_action_group_activate_action(app_actions(), "batch", nullptr);
  ASSERT_TRUE(pump_until([] { return static_cast<bool>(context::context().batch_window.lock()); }));
  GtkWindow* batch = context::context().batch_window.lock().get();
  ASSERT_TRUE(pump_until([batch] { return gtk_window_is_active(batch); }));
  gtk_window_close(batch);
  ASSERT_TRUE(pump_until([batch] { return !gtk_widget_get_visible(GTK_WIDGET(batch)); }));
  settle();
  ASSERT_TRUE(context::context().batch_window.lock()) << "kept while the main window shows";

  // A launch presents the main window, not the hidden one.
  g_application_activate(G_APPLICATION(app_));
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(w->window)); }));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(batch)));

  // The last main window closed: nothing hidden is left to hold the program.
  gtk_window_close(GTK_WINDOW(w->window));
  ASSERT_TRUE(pump_until([] { return window::all_windows().empty(); }));
  EXPECT_TRUE(pump_until([] { return !context::context().batch_window.lock(); }));
  EXPECT_EQ(gtk_application_get_windows(GTK_APPLICATION(app_)), nullptr);
}

// The question about a tab that was not the current one shows over that
// tab laid out and drawn, and the tab stays so after Cancel.
TEST_F(Shell, QuitAsksOverTheUnsavedTabLaidOut) {
  window::AppWindow w = win();
  window::open_path(w, write_pdf("unsaved.pdf", zv::testing::simple_pdf(1)));
  ASSERT_TRUE(wait_tabs(w, 1));
  auto unsaved = window::selected_view(w);
  history::push(unsaved->history, std::make_shared<const Bytes>(zv::testing::simple_pdf(2)));
  window::open_path(w, write_pdf("current.pdf", zv::testing::simple_pdf(1)));
  ASSERT_TRUE(wait_tabs(w, 2));
  adw_tab_view_set_selected_page(w->tab_view, adw_tab_view_get_nth_page(w->tab_view, 1));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(window::selected_view(w)->root) > 0; }));
  // The window grows while the other tab shows.
  auto current = window::selected_view(w);
  const int before = gtk_widget_get_width(current->root);
  gtk_window_set_default_size(GTK_WINDOW(w->window),
                              gtk_widget_get_width(GTK_WIDGET(w->window)) + 200,
                              gtk_widget_get_height(GTK_WIDGET(w->window)) + 100);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(current->root) > before; }));
  const int width = gtk_widget_get_width(current->root);
  ToolkitWarnings warnings;

  g_action_group_activate_action(app_actions(), "quit", nullptr);
  AdwMessageDialog* d = wait_for_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(window::selected_view(w), unsaved);
  EXPECT_TRUE(gtk_widget_get_mapped(unsaved->root));
  EXPECT_EQ(gtk_widget_get_width(unsaved->root), width);
  EXPECT_GT(gtk_widget_get_height(unsaved->root), 0);
  adw_message_dialog_response(d, "cancel");
  ASSERT_TRUE(pump_until([] { return showing_dialog() == nullptr; }));
  settle();
  EXPECT_GT(gtk_widget_get_width(unsaved->root), 0);
  for (const std::string& m : warnings.seen()) {
    EXPECT_EQ(m.find("without a current allocation"), std::string::npos) << m;
  }
}

TEST_F(Shell, TearOffAndDrop) {
  window::AppWindow w = win();
  const fs::path a = write_pdf("a.pdf", zv::testing::simple_pdf(1));
  const fs::path b = write_pdf("b.pdf", zv::testing::simple_pdf(2));

  // A drop of two PDFs opens two tabs.
  GFile* files[] = {g_file_new_for_path(a.c_str()), g_file_new_for_path(b.c_str())};
  GdkFileList* list = gdk_file_list_new_from_array(files, 2);
  GValue value = G_VALUE_INIT;
  g_value_init(&value, GDK_TYPE_FILE_LIST);
  g_value_take_boxed(&value, list);
  GtkDropTarget* target = nullptr;
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(w->window));
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_DROP_TARGET(c)) target = GTK_DROP_TARGET(c);
    g_object_unref(c);
  }
  g_object_unref(controllers);
  ASSERT_NE(target, nullptr);
  gboolean accepted = FALSE;
  g_signal_emit_by_name(target, "drop", &value, 0.0, 0.0, &accepted);
  g_value_unset(&value);
  for (GFile* f : files) g_object_unref(f);
  EXPECT_TRUE(accepted);
  ASSERT_TRUE(wait_tabs(w, 2));

  // Tear-off moves the selected tab, with its document, to a new window.
  auto moved = window::selected_view(w);
  gtk_widget_activate_action(GTK_WIDGET(w->tab_view), "tab.tear-off", nullptr);
  ASSERT_TRUE(pump_until([] { return window::all_windows().size() == 2; }));
  window::AppWindow fresh = window::all_windows().back();
  EXPECT_TRUE(wait_tabs(fresh, 1));
  EXPECT_EQ(tabs(w), 1);
  EXPECT_EQ(window::selected_view(fresh), moved);
  EXPECT_EQ(fresh->documents.size(), 1u);
  EXPECT_EQ(w->documents.size(), 1u);
  gtk_widget_activate_action(GTK_WIDGET(w->tab_view), "tab.tear-off", nullptr);
  ASSERT_TRUE(pump_until([] { return window::all_windows().size() == 3; }));
  EXPECT_STREQ(gtk_stack_get_visible_child_name(w->stack), "home");
}

TEST_F(Shell, ASecondLaunchAddsTabs) {
  window::AppWindow w = win();
  const fs::path a = write_pdf("-a.pdf", zv::testing::simple_pdf(1));
  const fs::path b = write_pdf("b.pdf", zv::testing::simple_pdf(1));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::chdir(dir_.path().c_str());
    ::execl(ZV_ZORVIA_PATH, "zorvia", "open", "-a.pdf", b.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  // The second process only hands the files over; keep our loop running so
  // the call reaches us.
  pump_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(wait_tabs(w, 2));
}

}  // namespace
}  // namespace zv::main

namespace zv::main {
namespace {

int run_probe(std::vector<std::string> args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(ZV_SHELL_PROBE_PATH)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A critical, up to the very exit, ends the probe by a signal.
    ::setenv("G_DEBUG", "fatal-criticals", 1);
    ::execv(ZV_SHELL_PROBE_PATH, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// The probe's status once it ended by itself; killed and reported as a
// signal when it is still running after a minute.
int probe_status_within_a_minute(std::vector<std::string> args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(ZV_SHELL_PROBE_PATH)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(ZV_SHELL_PROBE_PATH, argv.data());
    ::_exit(127);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    ::usleep(20'000);
  }
  return status;
}

// The hidden batch window and the image-conversion window hold nothing up.
TEST(ShellProcess, QuitEndsTheProcessWithOtherWindowsOpen) {
  const int status = probe_status_within_a_minute({"quit-aux"});
  ASSERT_TRUE(WIFEXITED(status)) << "still running, or ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ShellProcess, ArabicRunsRightToLeft) {
  const int status = run_probe({"rtl"});
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The window tests' X server offers no direct rendering, so GL there is
// drawn in software: the application asks for cairo before its first
// window. A renderer the user names stays as it is.
// Without hardware GL (this X server) GDK does not even start GL: cairo
// draws, and GDK_DEBUG is the user's again once the display is open.
TEST(ShellProcess, CairoWithoutHardwareGlAndTheUsersRendererStays) {
  struct Case {
    const char* named;
    const char* debug;  // GDK_DEBUG of the launch
    int expected;       // the probe's code under the mask
    int mask;
  } cases[] = {
      // cairo, GSK_RENDERER set to it, GL never started, GDK_DEBUG unset again
      {nullptr, nullptr, 1 + 2 + 8 + 16, ~0},
      {nullptr, "misc", 1 + 2 + 8 + 16, ~0},
      // still "gl", whichever renderer GTK could make of it
      {"gl", nullptr, 4 + 16, ~(1 | 8)},
      // the user's cairo: GL is not started for it either
      {"cairo", nullptr, 1 + 2 + 8 + 16, ~0},
  };
  auto set = [](const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.named ? c.named : "GSK_RENDERER unset") + ", GDK_DEBUG " +
                 (c.debug ? c.debug : "unset"));
    std::optional<std::string> kept[2];
    const char* names[] = {"GSK_RENDERER", "GDK_DEBUG"};
    for (int i = 0; i < 2; ++i) {
      if (const char* v = std::getenv(names[i])) kept[i] = v;
    }
    set("GSK_RENDERER", c.named);
    set("GDK_DEBUG", c.debug);
    const int status = run_probe({"renderer"});
    for (int i = 0; i < 2; ++i) set(names[i], kept[i] ? kept[i]->c_str() : nullptr);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) & c.mask, c.expected);
  }
}

// Quitting while a worker job, the engine and the read-aloud thread are busy
// ends with the application's status and no crash, every time.
TEST(ShellProcess, QuitWhileThreadsWorkEndsCleanly) {
  testing::TempDir dir;
  for (int round = 0; round < 10; ++round) {
    const std::string socket = (dir.path() / ("speech-" + std::to_string(round))).string();
    const int status = run_probe({"exit", socket});
    ASSERT_TRUE(WIFEXITED(status))
        << "round " << round << " ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace zv::main
