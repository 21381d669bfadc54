// Saving, printing and reading aloud a document tab opened through the
// real open flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "fake_ssip.h"
#include "gui_support.h"
#include "seam_log.h"
#include "tab_support.h"
#include "zvapp/document/read_aloud.h"
#include "zvapp/document/save.h"
#include "zvapp/files/recent.h"
#include "zvapp/main/app.h"
#include "zvapp/voice/voice.h"
#include "zvapp/window/open.h"
#include "zvapp/window/registry.h"
#include "zvcore/pdfium/library.h"
#include "zvcore/tools/protect.h"
#include "zvlogic/view/error_text.h"
#include "zvtest/env_var.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv::document {
namespace {

namespace fs = std::filesystem;
using namespace zv::testing;

Snapshot shared(Bytes b) {
  return std::make_shared<const Bytes>(std::move(b));
}

// The application is the default one: the read-aloud finds it so.
class SavePrint : public zv::testing::WindowTest {
 protected:
  SavePrint() { make_default_ = true; }
  void TearDown() override {
    zv::testing::set_save_path_chooser({});
    zv::testing::set_print_renderer({});
    zv::testing::set_speech_starter({});
    while (AdwMessageDialog* d = showing_dialog()) gtk_window_destroy(GTK_WINDOW(d));
    // Closing asks nothing about the tests' unsaved edits.
    for (const auto& w : window::all_windows()) {
      for (auto& [page, view] : w->documents) history::mark_saved(view->history);
    }
    WindowTest::TearDown();
    g_application_set_default(nullptr);
  }

  // Opens the file in a tab and gives its view once the engine has it.
  ViewPtr open(const fs::path& path) {
    const window::AppWindow w = win();
    const int before = adw_tab_view_get_n_pages(w->tab_view);
    window::open_path(w, path);
    if (!pump_until([&] { return adw_tab_view_get_n_pages(w->tab_view) == before + 1; })) {
      return nullptr;
    }
    settle();
    return window::selected_view(w);
  }

  // The toasts shown so far (the test's log: a toast leaves its overlay
  // after a few seconds).
  std::vector<std::string> toasts(const ViewPtr&) { return zv::testing::toasts_shown(); }

  GActionGroup* win_actions() { return G_ACTION_GROUP(win()->window); }
  static void speak(const ViewPtr& view) {
    g_action_group_activate_action(G_ACTION_GROUP(view->actions), "speak", nullptr);
  }
  bool enabled(const char* app_action) {
    return g_action_group_get_action_enabled(G_ACTION_GROUP(app_), app_action);
  }
};

std::string title_of(const window::AppWindow& w) {
  return text_of(adw_window_title_get_title(w->title));
}

// ---- saving ----

TEST_F(SavePrint, SaveAsThroughTheChooserAndTheSavedStateAcrossUndoAndRedo) {
  const fs::path original = write_pdf("report.pdf", zv::testing::simple_pdf(1));
  ViewPtr view = open(original);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(history::is_saved(view->history));

  std::vector<std::string> suggested;
  std::optional<fs::path> answer = dir_.path() / "copy.pdf";
  zv::testing::set_save_path_chooser([&](ViewPtr, std::string name) {
    suggested.push_back(name);
    return [](std::optional<fs::path> a) -> task::Task<std::optional<fs::path>> {
      co_return a;
    }(answer);
  });

  // An edit, saved as a new file through the window's action.
  const Snapshot edited = shared(zv::testing::simple_pdf(2));
  history::push(view->history, edited);
  window::refresh_window(win());
  EXPECT_EQ(title_of(win()), "• report.pdf");
  // Ctrl+Shift+S through the X server; with no window manager the window at
  // 0,0 has the keyboard while the pointer is over it.
  ASSERT_TRUE(zv::testing::xdotool("mousemove 300 300 key ctrl+shift+s"));
  ASSERT_TRUE(pump_until([&] { return history::is_saved(view->history); }));
  EXPECT_EQ(suggested, std::vector<std::string>{"report.pdf"});
  EXPECT_EQ(read_file_bytes(dir_.path() / "copy.pdf"), *edited);
  EXPECT_EQ(read_file_bytes(original), zv::testing::simple_pdf(1));  // the old file is left
  EXPECT_EQ(view->path, dir_.path() / "copy.pdf");
  EXPECT_EQ(view->display_name, "copy.pdf");
  EXPECT_EQ(title_of(win()), "copy.pdf");
  EXPECT_EQ(text_of(adw_tab_page_get_title(adw_tab_view_get_selected_page(win()->tab_view))),
            "copy.pdf");
  EXPECT_TRUE(pump_until([&] {
    return files::recent_pdf_files(1) == std::vector<fs::path>{dir_.path() / "copy.pdf"};
  }));

  // Undo leaves the saved entry, redo comes back to it.
  g_action_group_activate_action(win_actions(), "undo", nullptr);
  ASSERT_TRUE(pump_until([&] { return title_of(win()) == "• copy.pdf"; }));
  EXPECT_FALSE(history::is_saved(view->history));
  g_action_group_activate_action(win_actions(), "redo", nullptr);
  ASSERT_TRUE(pump_until([&] { return view->opened.page_count == 2; }));
  EXPECT_TRUE(history::is_saved(view->history));
  EXPECT_EQ(title_of(win()), "copy.pdf");

  // Later saves go to the new file, without asking.
  const Snapshot again = shared(zv::testing::simple_pdf(3));
  history::push(view->history, again);
  EXPECT_EQ(run_task(save(view)), true);
  EXPECT_EQ(suggested.size(), 1u);
  EXPECT_EQ(read_file_bytes(dir_.path() / "copy.pdf"), *again);

  // A dismissed dialog changes nothing.
  history::push(view->history, shared(zv::testing::simple_pdf(4)));
  answer.reset();
  EXPECT_EQ(run_task(save_as(view)), false);
  EXPECT_EQ(view->path, dir_.path() / "copy.pdf");
  EXPECT_FALSE(history::is_saved(view->history));
  EXPECT_EQ(read_file_bytes(dir_.path() / "copy.pdf"), *again);
}

TEST_F(SavePrint, SaveWithoutAPathAsksAndAFailedWriteKeepsTheDocument) {
  const window::AppWindow w = win();
  window::spawn_open_bytes(w, zv::testing::simple_pdf(1), std::string("merged"), std::nullopt);
  ASSERT_TRUE(pump_until([&] { return adw_tab_view_get_n_pages(w->tab_view) == 1; }));
  ViewPtr view = window::selected_view(w);
  ASSERT_FALSE(view->path);
  EXPECT_FALSE(history::is_saved(view->history));

  std::vector<std::string> suggested;
  fs::path answer = dir_.path() / "missing" / "out.pdf";
  zv::testing::set_save_path_chooser([&](ViewPtr, std::string name) {
    suggested.push_back(name);
    return [](fs::path a) -> task::Task<std::optional<fs::path>> { co_return a; }(answer);
  });

  // Into a folder that does not exist: the alert names the file.
  EXPECT_EQ(run_task(save(view)), false);
  EXPECT_EQ(suggested, std::vector<std::string>{"merged.pdf"});
  AdwMessageDialog* alert = wait_for_dialog();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(alert)), "Couldn’t save “\u2068out.pdf\u2069”.");
  EXPECT_EQ(text_of(adw_message_dialog_get_body(alert)),
            "The file or folder doesn’t exist (it may have been moved or deleted).\n"
            "System message: \u2068" +
                std::generic_category().message(ENOENT) + "\u2069");
  adw_message_dialog_response(alert, "ok");
  EXPECT_FALSE(view->path);
  EXPECT_EQ(view->display_name, "merged");
  EXPECT_FALSE(history::is_saved(view->history));
  EXPECT_TRUE(fs::is_empty(dir_.path()));

  answer = dir_.path() / "out.pdf";
  EXPECT_EQ(run_task(save(view)), true);
  EXPECT_EQ(view->path, answer);
  EXPECT_EQ(view->display_name, "out.pdf");
  EXPECT_TRUE(history::is_saved(view->history));
  EXPECT_EQ(read_file_bytes(answer), zv::testing::simple_pdf(1));
}

TEST_F(SavePrint, TheSaveDialogProposesTheNameInTheFilesFolder) {
  fs::create_directory(dir_.path() / "sub");
  ViewPtr view = open(write_pdf("sub/report.pdf", zv::testing::simple_pdf(1)));
  ASSERT_NE(view, nullptr);
  std::optional<bool> saved;
  start_task(save_as(view), &saved);
  GtkFileChooserDialog* d = nullptr;
  ASSERT_TRUE(pump_until([&] { return (d = showing_chooser()) != nullptr; }));
  EXPECT_EQ(text_of(gtk_window_get_title(GTK_WINDOW(d))), "Save As…");
  char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(d));
  EXPECT_EQ(text_of(name), "report.pdf");
  g_free(name);
  GFile* folder = nullptr;  // set once the dialog has loaded it
  ASSERT_TRUE(pump_until([&] {
    return (folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d))) != nullptr;
  }));
  char* folder_path = g_file_get_path(folder);
  EXPECT_EQ(text_of(folder_path), (dir_.path() / "sub").string());
  g_free(folder_path);
  g_object_unref(folder);
  GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(d));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(text_of(gtk_file_filter_get_name(filter)), "PDF");
  // Dismissed: nothing changes.
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return saved.has_value(); }));
  EXPECT_FALSE(*saved);
  EXPECT_EQ(view->path, dir_.path() / "sub" / "report.pdf");
  EXPECT_EQ(view->display_name, "report.pdf");
}

// A tool result landing while the dialog is open or while the file is
// written is newer than the file: that entry stays unsaved.
TEST_F(SavePrint, AResultLandingDuringTheSaveStaysUnsaved) {
  const fs::path pdf = write_pdf("a.pdf", zv::testing::simple_pdf(1));
  ViewPtr view = open(pdf);
  ASSERT_NE(view, nullptr);
  const Snapshot shown = shared(zv::testing::simple_pdf(2));
  history::push(view->history, shown);

  // During the dialog.
  const Snapshot during_dialog = shared(zv::testing::simple_pdf(3));
  zv::testing::set_save_path_chooser([&](ViewPtr v, std::string) {
    history::push(v->history, during_dialog);
    return [](fs::path a) -> task::Task<std::optional<fs::path>> {
      co_return a;
    }(dir_.path() / "b.pdf");
  });
  EXPECT_EQ(run_task(save_as(view)), true);
  EXPECT_EQ(read_file_bytes(dir_.path() / "b.pdf"), *shown);
  EXPECT_EQ(view->history.saved, 1u);
  EXPECT_EQ(view->history.current, 2u);
  EXPECT_FALSE(history::is_saved(view->history));
  EXPECT_TRUE(window::has_unsaved(win()));

  // During the write: the result lands (started next, in the same loop
  // iteration) before the worker can answer.
  bool saved = false;
  task::spawn([](ViewPtr v, bool* done) -> task::Task<void> {
    auto saving = save(std::move(v));
    *done = co_await std::move(saving);
  }(view, &saved));
  task::spawn([](ViewPtr v) -> task::Task<void> {
    history::push(v->history, shared(zv::testing::simple_pdf(4)));
    co_return;
  }(view));
  ASSERT_TRUE(pump_until([&] { return saved; }));
  EXPECT_EQ(read_file_bytes(dir_.path() / "b.pdf"), *during_dialog);
  EXPECT_EQ(view->history.saved, 2u);
  EXPECT_EQ(view->history.current, 3u);
  EXPECT_FALSE(history::is_saved(view->history));
  history::undo(view->history);
  EXPECT_TRUE(history::is_saved(view->history));
}

// ---- printing ----

// Pages with a grey background and two coloured rectangles each, one
// portrait and one landscape, in PDF coordinates.
struct Mark {
  double x, y, w, h;
  std::array<int, 3> rgb;
};
struct FixturePage {
  double width, height;
  std::vector<Mark> marks;
};

const std::vector<FixturePage>& fixture_pages() {
  static const std::vector<FixturePage> pages = {
      {612, 792, {{60, 600, 150, 120, {255, 0, 0}}, {400, 80, 150, 100, {0, 0, 255}}}},
      {792, 612, {{50, 50, 200, 150, {0, 160, 0}}, {560, 420, 180, 140, {255, 0, 0}}}},
  };
  return pages;
}

Bytes print_fixture() {
  zv::testing::PdfBuilder b;
  for (const FixturePage& p : fixture_pages()) {
    std::string content =
        "0.8 g 0 0 " + std::to_string(p.width) + " " + std::to_string(p.height) + " re f ";
    for (const Mark& m : p.marks) {
      content += std::to_string(m.rgb[0] / 255.0) + " " + std::to_string(m.rgb[1] / 255.0) + " " +
                 std::to_string(m.rgb[2] / 255.0) + " rg " + std::to_string(m.x) + " " +
                 std::to_string(m.y) + " " + std::to_string(m.w) + " " + std::to_string(m.h) +
                 " re f ";
    }
    b.page(
        zv::testing::PageShape().media(zv::testing::Box{0, 0, p.width, p.height}).drawing(content));
  }
  return b.build();
}

bool near_colour(std::array<int, 3> got, std::array<int, 3> want) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > 40) return false;
  }
  return true;
}

TEST_F(SavePrint, ExportedPagesShowEveryRectangleInPlace) {
  ViewPtr view = open(write_pdf("print.pdf", print_fixture()));
  ASSERT_NE(view, nullptr);
  // Each page is rendered from the printed content's own id; a reload of the
  // tab meanwhile (to one page) cannot reach it.
  std::vector<engine::DocumentId> ids;
  zv::testing::set_print_renderer(
      [&](const engine::EngineHandle& e, engine::DocumentId id, std::uint32_t page, float scale) {
        ids.push_back(id);
        if (page == 0) {
          auto reload = engine::reload_document(view->engine, view->id,
                                                shared(zv::testing::simple_pdf(1)), std::nullopt);
          (void)reload;
        }
        return engine::render_page_blocking(e, id, page, scale);
      });
  const fs::path out = dir_.path() / "printed.pdf";
  EXPECT_EQ(run_task(print_document(view, out)), GTK_PRINT_OPERATION_RESULT_APPLY);
  EXPECT_EQ(showing_dialog(), nullptr);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_NE(ids[0], view->id);
  // Closed at the end.
  EXPECT_FALSE(engine::render_page_blocking(view->engine, ids[0], 0, 1).has_value());

  const Bytes printed = read_file_bytes(out);
  ASSERT_EQ(zv::testing::pdfinfo_pages(printed), 2);
  // Where the default page setup puts the printable area.
  GtkPageSetup* setup = gtk_page_setup_new();
  const double left = gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS);
  const double top = gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS);
  const double area_w = gtk_page_setup_get_page_width(setup, GTK_UNIT_POINTS);
  const double area_h = gtk_page_setup_get_page_height(setup, GTK_UNIT_POINTS);
  g_object_unref(setup);
  for (std::size_t i = 0; i < fixture_pages().size(); ++i) {
    const FixturePage& p = fixture_pages()[i];
    const zv::testing::Raster r = zv::testing::render_page(printed, static_cast<int>(i + 1), 72);
    ASSERT_GT(r.width, 0);
    const double fit = std::min(area_w / p.width, area_h / p.height);
    const double ox = left + (area_w - p.width * fit) / 2;
    const double oy = top + (area_h - p.height * fit) / 2;
    auto at = [&](double x, double y) {  // page points, y upwards
      return r.at(static_cast<int>(std::lround(ox + x * fit)),
                  static_cast<int>(std::lround(oy + (p.height - y) * fit)));
    };
    for (const Mark& m : p.marks) {
      EXPECT_TRUE(near_colour(at(m.x + m.w / 2, m.y + m.h / 2), m.rgb)) << "page " << i;
      EXPECT_TRUE(near_colour(at(m.x + 4, m.y + 4), m.rgb)) << "page " << i;
      EXPECT_TRUE(near_colour(at(m.x + m.w - 4, m.y + m.h - 4), m.rgb)) << "page " << i;
      EXPECT_TRUE(near_colour(at(m.x - 4, m.y - 4), {204, 204, 204})) << "page " << i;
    }
    // Inside the page's corners grey, outside white: centred at the largest size.
    EXPECT_TRUE(near_colour(at(3, 3), {204, 204, 204})) << "page " << i;
    EXPECT_TRUE(near_colour(at(p.width - 3, p.height - 3), {204, 204, 204})) << "page " << i;
    if (p.width > p.height) {
      EXPECT_GT(oy, top + 10);  // centred vertically
      EXPECT_TRUE(near_colour(at(p.width / 2, -6), {255, 255, 255})) << "page " << i;
      EXPECT_TRUE(near_colour(at(p.width / 2, p.height + 6), {255, 255, 255})) << "page " << i;
    } else {
      EXPECT_TRUE(near_colour(at(-6, p.height / 2), {255, 255, 255})) << "page " << i;
    }
  }
}

TEST_F(SavePrint, AFailingPageStopsTheJobWithTheAlert) {
  ViewPtr view = open(write_pdf("three.pdf", zv::testing::simple_pdf(3)));
  ASSERT_NE(view, nullptr);
  std::vector<std::uint32_t> asked;
  zv::testing::set_print_renderer([&](const engine::EngineHandle& e, engine::DocumentId id,
                                      std::uint32_t page,
                                      float scale) -> Result<engine::RenderedPage> {
    asked.push_back(page);
    if (page == 1) return fail(CoreError::limit_exceeded("sin memoria para el mapa de bits"));
    return engine::render_page_blocking(e, id, page, scale);
  });
  EXPECT_EQ(run_task(print_document(view, dir_.path() / "failed.pdf")),
            GTK_PRINT_OPERATION_RESULT_CANCEL);
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{0, 1}));
  AdwMessageDialog* alert = wait_for_dialog();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(alert)), "Print…");
  EXPECT_EQ(text_of(adw_message_dialog_get_body(alert)),
            tools_panel::engine_error_text(CoreErrorKind::LimitExceeded));
  adw_message_dialog_response(alert, "ok");
  ASSERT_TRUE(pump_until([] { return showing_dialog() == nullptr; }));

  // An error of the print system itself shows its own text after ours.
  zv::testing::set_print_renderer({});
  EXPECT_EQ(run_task(print_document(view, dir_.path() / "missing" / "out.pdf")),
            GTK_PRINT_OPERATION_RESULT_ERROR);
  alert = wait_for_dialog();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(alert)), "Print…");
  EXPECT_EQ(text_of(adw_message_dialog_get_body(alert)),
            "The document couldn’t be printed.\n"
            "System message: \u2068error while writing to output stream\u2069");
}

// ---- reading aloud ----

// No speech service: nothing shows, and speech counts as unavailable.
TEST_F(SavePrint, AClientThatCannotStartEndsSilently) {
  // A socket is there when the first tab asks, so "speak" starts on.
  write_pdf("socket", {});
  zv::testing::EnvVar address("SPEECHD_ADDRESS",
                              "unix_socket:" + (dir_.path() / "socket").string());
  ViewPtr view = open(write_pdf("a.pdf", zv::testing::simple_pdf(1)));
  ASSERT_NE(view, nullptr);
  int starts = 0;
  zv::testing::set_speech_starter([&starts]() -> std::optional<speech::SpeechHandle> {
    ++starts;
    return std::nullopt;
  });
  bool done = false;
  task::spawn([](ViewPtr v, bool* d) -> task::Task<void> {
    auto reading = read_aloud_text(std::move(v), std::string("Hola."));
    co_await std::move(reading);
    *d = true;
  }(view, &done));
  ASSERT_TRUE(pump_until([&] { return done; }));
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(voice::current_client());
  EXPECT_FALSE(voice::speech_available());
  EXPECT_TRUE(toasts(view).empty());
  EXPECT_EQ(showing_dialog(), nullptr);
  // Tabs opened from now on have "speak" off; this one keeps it and tries
  // again when pressed.
  ViewPtr later = open(write_pdf("b.pdf", zv::testing::simple_pdf(1)));
  ASSERT_NE(later, nullptr);
  EXPECT_FALSE(g_action_group_get_action_enabled(G_ACTION_GROUP(later->actions), "speak"));
  EXPECT_TRUE(g_action_group_get_action_enabled(G_ACTION_GROUP(view->actions), "speak"));
  speak(view);
  ASSERT_TRUE(pump_until([&] { return starts == 2; }));
}

class ReadAloud : public SavePrint {
 protected:
  void SetUp() override {
    SavePrint::SetUp();
    ASSERT_TRUE(server_.bound());
    server_.listen();
    zv::testing::set_speech_starter([this] {
      ++starts_;
      return speech::start();
    });
  }
  void TearDown() override {
    // The client's thread must be over before the environment goes back.
    server_.kill();
    EXPECT_TRUE(pump_until([] { return !voice::current_client(); }));
    EXPECT_FALSE(enabled("stop-speaking"));
    SavePrint::TearDown();
  }

  // The texts the server was asked to speak, as SSML: only those whose
  // closing "." has arrived (the server may have read the command and not
  // yet its text).
  std::vector<std::string> spoken() const {
    std::vector<std::string> out;
    const std::vector<std::string> lines = server_.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] != "SPEAK") continue;
      std::string data;
      for (++i; i < lines.size() && lines[i] != "."; ++i) data += lines[i];
      if (i < lines.size()) out.push_back(data);
    }
    return out;
  }
  bool wait_spoken(std::size_t n) {
    return pump_until([&] { return spoken().size() >= n; });
  }

  fs::path socket_ = dir_.path() / "ssip";
  zv::testing::FakeSsip server_{socket_};
  zv::testing::EnvVar address_{"SPEECHD_ADDRESS", "unix_socket:" + socket_.string()};
  std::atomic<int> starts_ = 0;
};

TEST_F(ReadAloud, TwoQuickPressesMakeOneClientReadingTheLaterText) {
  ViewPtr view = open(write_pdf("a.pdf", zv::testing::simple_pdf(1)));
  ASSERT_NE(view, nullptr);
  task::spawn(read_aloud_text(view, std::string("Primero.")));
  task::spawn(read_aloud_text(view, std::string("Segundo.")));
  ASSERT_TRUE(wait_spoken(1));
  settle();
  EXPECT_EQ(starts_, 1);
  ASSERT_EQ(spoken().size(), 1u);
  EXPECT_NE(spoken()[0].find("Segundo."), std::string::npos) << spoken()[0];
  EXPECT_EQ(spoken()[0].find("Primero."), std::string::npos);
  ASSERT_TRUE(voice::current_client());
  ASSERT_TRUE(pump_until([&] { return enabled("pause-speaking"); }));
  EXPECT_TRUE(enabled("stop-speaking"));
  EXPECT_FALSE(enabled("resume-speaking"));
  // Every toast shown, kept: the overlay drops a toast after five seconds,
  // which a loaded machine can take to get here.
  const auto& shown = toasts_shown();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Reading aloud…"), shown.end());

  // "speak" with a selection reads only it, through the running client.
  ASSERT_TRUE(pump_until([&] { return view->page_texts.count(0) == 1; }));
  view->text_selection = selection::TextSelection{{0, 0}, {0, 2}};
  speak(view);
  ASSERT_TRUE(wait_spoken(2));
  EXPECT_NE(spoken()[1].find("Pa"), std::string::npos) << spoken()[1];
  EXPECT_EQ(spoken()[1].find("Page 1"), std::string::npos) << spoken()[1];
  // Without one, the whole document.
  view->text_selection.reset();
  speak(view);
  ASSERT_TRUE(wait_spoken(3));
  EXPECT_NE(spoken()[2].find("Page 1"), std::string::npos) << spoken()[2];
  // A selection of nothing but the space after "Page": the whole document too.
  view->text_selection = selection::TextSelection{{0, 4}, {0, 4}};
  speak(view);
  ASSERT_TRUE(wait_spoken(4));
  EXPECT_NE(spoken()[3].find("Page 1"), std::string::npos) << spoken()[3];
  const auto read = toasts(view);
  EXPECT_EQ(std::find(read.begin(), read.end(), "No text to read."), read.end());
  EXPECT_EQ(starts_, 1);

  // Pause and resume through the application's actions follow its state.
  g_action_group_activate_action(G_ACTION_GROUP(app_), "pause-speaking", nullptr);
  ASSERT_TRUE(pump_until([&] { return enabled("resume-speaking"); }));
  EXPECT_FALSE(enabled("pause-speaking"));
  EXPECT_TRUE(enabled("stop-speaking"));
  g_action_group_activate_action(G_ACTION_GROUP(app_), "resume-speaking", nullptr);
  ASSERT_TRUE(pump_until([&] { return enabled("pause-speaking"); }));
  EXPECT_FALSE(enabled("resume-speaking"));

  // Stop reaches the one client.
  g_action_group_activate_action(G_ACTION_GROUP(app_), "stop-speaking", nullptr);
  ASSERT_TRUE(pump_until([&] { return !enabled("stop-speaking"); }));
  EXPECT_FALSE(enabled("pause-speaking"));
}

TEST_F(ReadAloud, AProtectedDocumentIsReadWithItsPassword) {
  auto locked = protect::protect(zv::testing::simple_pdf(2), SecretString("clave"), std::nullopt);
  ASSERT_TRUE(locked.has_value());
  const window::AppWindow w = win();
  window::open_path(w, write_pdf("locked.pdf", *locked));
  AdwMessageDialog* ask = wait_for_dialog();
  ASSERT_NE(ask, nullptr);
  gtk_editable_set_text(GTK_EDITABLE(adw_message_dialog_get_extra_child(ask)), "clave");
  adw_message_dialog_response(ask, "open");
  ASSERT_TRUE(pump_until([&] { return adw_tab_view_get_n_pages(w->tab_view) == 1; }));
  ViewPtr view = window::selected_view(w);
  ASSERT_TRUE(view->password);

  speak(view);
  ASSERT_TRUE(wait_spoken(1));
  EXPECT_NE(spoken()[0].find("Page 1"), std::string::npos) << spoken()[0];
  EXPECT_NE(spoken()[0].find("Page 2"), std::string::npos) << spoken()[0];
  EXPECT_EQ(showing_dialog(), nullptr);  // not asked again
}

TEST_F(ReadAloud, NothingToReadStartsNoClient) {
  const Bytes blank =
      zv::testing::PdfBuilder().page(zv::testing::PageShape().drawing("0 0 10 10 re f")).build();
  ViewPtr view = open(write_pdf("blank.pdf", blank));
  ASSERT_NE(view, nullptr);
  speak(view);
  ASSERT_TRUE(pump_until([&] {
    const auto shown = toasts(view);
    return std::find(shown.begin(), shown.end(), "No text to read.") != shown.end();
  }));
  task::spawn(read_aloud_text(view, std::string(" \n\t ")));
  settle();
  EXPECT_EQ(starts_, 0);
  EXPECT_FALSE(voice::current_client());
  // A client so the teardown has one to see go.
  task::spawn(read_aloud_text(view, std::string("Hola.")));
  ASSERT_TRUE(wait_spoken(1));
}

}  // namespace
}  // namespace zv::document
