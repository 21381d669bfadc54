// Watched folders through the batch window's page and the runtime behind
// it: a folder added on the page, PDFs moved in or written in pieces
// processed into its subfolder (and those there before left alone), the
// notice and the notification, a deleted preset pausing the folder, an
// output subfolder that links back into the folder, and quitting while a
// run is under way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "notifications.h"
#include "secondary_window.h"
#include "zvapp/batch_window/batch_window.h"
#include "zvapp/ui/text.h"
#include "zvapp/watched/watched.h"
#include "zvlogic/batch/steps.h"
#include "zvlogic/batch/watch.h"
#include "zvlogic/i18n.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::watched {
namespace {

namespace fs = std::filesystem;
using namespace zv::testing;

using ui::tr;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

void append_bytes(const fs::path& p, const Bytes& bytes, std::size_t from, std::size_t to) {
  std::ofstream(p, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(bytes.data() + from),
             static_cast<std::streamsize>(to - from));
}

class Watched : public SecondaryWindowTest {
 protected:
  void SetUp() override {
    make_default_ = true;
    SecondaryWindowTest::SetUp();
    context::context().seams.folder_chooser =
        [this](GtkWidget*, std::optional<std::filesystem::path>) { return answer(folder_); };
    watched_ = dir_.path() / "watched";
    fs::create_directories(watched_);
  }
  void TearDown() override {
    context::context().seams.folder_chooser = {};
    context::context().seams.before_batch_result = {};
    stop_all();
    if (auto s = batch_window::batch_state()) gtk_window_destroy(s->window);
    SecondaryWindowTest::TearDown();
  }
  static task::Task<std::optional<fs::path>> answer(std::optional<fs::path> folder) {
    co_return folder;
  }
  // A saved preset that rotates, and the batch window on its watched tab.
  batch_window::StatePtr open_with_preset() {
    presets::BatchPreset p =
        presets::new_preset("Turn", {batch_window::default_step(presets::StepTool::Rotate)});
    preset_id_ = p.id;
    EXPECT_TRUE(presets::upsert_preset(preset_cache(), std::move(p)));
    activate_app("watched-folders");
    settle();
    return batch_window::batch_state();
  }
  // Adds the folder through the page's button.
  std::string add_through_page(const batch_window::StatePtr& s) {
    GtkWidget* add = nullptr;
    for (GtkWidget* c = gtk_widget_get_first_child(s->watched_box); c;
         c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_BUTTON(c)) add = c;
    }
    EXPECT_NE(add, nullptr);
    if (add == nullptr) return {};
    EXPECT_TRUE(sensitive(add));
    folder_ = watched_;
    click(add);
    pump_until([&] { return !load_folders().empty() && !runtime().watches.empty(); });
    return load_folders().empty() ? std::string() : load_folders().front().id;
  }
  WatchPtr watch_of(const std::string& id) {
    auto it = runtime().watches.find(id);
    return it == runtime().watches.end() ? nullptr : it->second.watch;
  }
  // The page's rows, as their titles.
  std::vector<std::string> row_titles(const batch_window::StatePtr& s) {
    std::vector<std::string> out;
    for (GtkWidget* c = gtk_widget_get_first_child(s->watched_box); c;
         c = gtk_widget_get_next_sibling(c)) {
      if (!GTK_IS_LIST_BOX(c)) continue;
      for (GtkWidget* r = gtk_widget_get_first_child(c); r; r = gtk_widget_get_next_sibling(r))
        out.push_back(text_of(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(r))));
    }
    return out;
  }
  std::string last_caption(const batch_window::StatePtr& s) {
    GtkWidget* last = gtk_widget_get_last_child(s->watched_box);
    return GTK_IS_LABEL(last) ? text_of(gtk_label_get_text(GTK_LABEL(last))) : "";
  }

  fs::path watched_;
  std::optional<fs::path> folder_;
  std::string preset_id_;
};

TEST_F(Watched, ProcessesWhatArrivesAfterTheStart) {
  NotificationServer server;
  ASSERT_TRUE(server.ready());
  const Bytes pdf = simple_pdf(2);
  write_pdf("watched/before.pdf", pdf);
  write_pdf("elsewhere.pdf", pdf);
  const auto s = open_with_preset();
  ASSERT_TRUE(s);
  const std::string id = add_through_page(s);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(row_titles(s), std::vector<std::string>{watched_.string()});
  const WatchPtr watch = watch_of(id);
  ASSERT_TRUE(watch);

  // One moved in whole, one written in three pieces that the scans see
  // growing.
  fs::rename(dir_.path() / "elsewhere.pdf", watched_ / "moved.pdf");
  const fs::path grown = watched_ / "grown.pdf";
  const std::size_t third = pdf.size() / 3;
  append_bytes(grown, pdf, 0, third);
  ASSERT_TRUE(pump_until([&] { return watch->snapshot.pending.contains("grown.pdf"); }));
  append_bytes(grown, pdf, third, 2 * third);
  ASSERT_TRUE(pump_until([&] {
    const auto it = watch->snapshot.pending.find("grown.pdf");
    return it != watch->snapshot.pending.end() && it->second.size == 2 * third;
  }));
  append_bytes(grown, pdf, 2 * third, pdf.size());

  const fs::path processed = watched_ / tr("watch.outputFolderDefault");
  const std::string suffix = tr("suffix.rotated");
  const std::vector<std::string> expected = {"grown" + suffix + ".pdf", "moved" + suffix + ".pdf"};
  ASSERT_TRUE(pump_until([&] {
    return fs::is_directory(processed) && names_in(processed) == expected && !watch->busy &&
           runtime().running == 0;
  }));
  for (const auto& name : expected) {
    const auto check = run_command("qpdf --check '" + (processed / name).string() + "'");
    EXPECT_EQ(check.status, 0) << check.output;
  }
  EXPECT_EQ(names_in(watched_), (std::vector<std::string>{tr("watch.outputFolderDefault"),
                                                          "before.pdf", "grown.pdf", "moved.pdf"}));
  const std::string shown_notice = notice().value_or("");
  EXPECT_NE(shown_notice.find(watched_.string()), std::string::npos);
  EXPECT_EQ(last_caption(s), shown_notice);
  ASSERT_TRUE(pump_until([&] { return !server.shown().empty(); }));
  EXPECT_EQ(server.shown().back().summary, tr("watch.title"));
  EXPECT_EQ(server.shown().back().body, shown_notice);
  EXPECT_TRUE(server.shown().back().has_default());
}

TEST_F(Watched, DeletedPresetPausesTheFolder) {
  const auto s = open_with_preset();
  ASSERT_TRUE(s);
  const std::string id = add_through_page(s);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(presets::delete_preset(preset_cache(), preset_id_));
  reload_and_restart();
  EXPECT_TRUE(runtime().watches.empty());
  ASSERT_EQ(load_folders().size(), 1u);
  EXPECT_FALSE(load_folders()[0].is_enabled);
  EXPECT_EQ(notice().value_or(""), tr("watch.presetMissing"));
  EXPECT_EQ(last_caption(s), tr("watch.presetMissing"));
  // Turned on again, it pauses again at once.
  set_folder_enabled(id, true);
  EXPECT_TRUE(runtime().watches.empty());
  EXPECT_FALSE(load_folders()[0].is_enabled);
}

TEST_F(Watched, OutputsNeverLandInTheWatchedFolder) {
  // The subfolder links back to the folder itself.
  fs::create_directory_symlink(watched_, watched_ / tr("watch.outputFolderDefault"));
  const auto s = open_with_preset();
  ASSERT_TRUE(s);
  const std::string id = add_through_page(s);
  const WatchPtr watch = watch_of(id);
  ASSERT_TRUE(watch);
  write_pdf("watched/in.pdf", simple_pdf(1));
  // Four tries in all, then the file is left alone.
  ASSERT_TRUE(pump_until(
      [&] {
        const auto it = watch->snapshot.retries.find("in.pdf");
        return it != watch->snapshot.retries.end() && it->second == 3 && !watch->busy &&
               watch->pending_timer == 0 && runtime().running == 0;
      },
      std::chrono::seconds(120)));
  EXPECT_EQ(names_in(watched_),
            (std::vector<std::string>{tr("watch.outputFolderDefault"), "in.pdf"}));
  // After its last try the notice names the file and says why.
  const std::string failed = notice().value_or("");
  EXPECT_TRUE(failed.starts_with(file_failed_notice("in.pdf", ""))) << failed;
  EXPECT_GT(failed.size(), file_failed_notice("in.pdf", "").size()) << failed;
}

// Files that arrive while the folder is switched off, or while the program
// is closed, are processed once it is watched again; what was processed is
// not processed twice.
TEST_F(Watched, WhatArrivedWhileNotWatchedIsProcessedOnTheNextStart) {
  write_pdf("watched/before.pdf", simple_pdf(1));
  const auto s = open_with_preset();
  ASSERT_TRUE(s);
  const std::string id = add_through_page(s);
  ASSERT_FALSE(id.empty());
  const fs::path processed = watched_ / tr("watch.outputFolderDefault");
  const std::string suffix = tr("suffix.rotated");
  auto outputs_are = [&](const std::vector<std::string>& names) {
    return pump_until([&] {
      return fs::is_directory(processed) && names_in(processed) == names && runtime().running == 0;
    });
  };

  set_folder_enabled(id, false);
  ASSERT_TRUE(runtime().watches.empty());
  write_pdf("watched/while-off.pdf", simple_pdf(1));
  set_folder_enabled(id, true);
  ASSERT_TRUE(outputs_are({"while-off" + suffix + ".pdf"}));

  // The program closed and started again: the record comes from its file.
  stop_all();
  runtime().records.reset();
  write_pdf("watched/while-closed.pdf", simple_pdf(1));
  start_watching();
  ASSERT_TRUE(watch_of(id));
  ASSERT_TRUE(outputs_are({"while-closed" + suffix + ".pdf", "while-off" + suffix + ".pdf"}));
  // Nothing more comes of the next scans.
  const WatchPtr watch = watch_of(id);
  ASSERT_TRUE(pump_until([&] { return watch->pending_timer == 0 && !watch->busy; }));
  EXPECT_EQ(names_in(processed), (std::vector<std::string>{"while-closed" + suffix + ".pdf",
                                                           "while-off" + suffix + ".pdf"}));
}

// A writer that pauses past the settle time: the part written so far fails,
// but the file changed meanwhile, so it is tried again once it settles,
// without a failure notice and without using up a try.
TEST_F(Watched, ASlowWriterGivesNoFailureNotice) {
  NotificationServer server;
  ASSERT_TRUE(server.ready());
  const auto s = open_with_preset();
  ASSERT_TRUE(s);
  const std::string id = add_through_page(s);
  const WatchPtr watch = watch_of(id);
  ASSERT_TRUE(watch);
  SeamGate gate;
  gate.set(true);
  int answers = 0;
  context::context().seams.before_batch_result = [&] {
    ++answers;
    return pass_gate(gate);
  };
  const Bytes pdf = simple_pdf(2);
  const fs::path slow = watched_ / "slow.pdf";
  append_bytes(slow, pdf, 0, pdf.size() / 2);
  // The first half was taken for the whole file and has failed.
  ASSERT_TRUE(pump_until([&] { return answers == 1; }));
  append_bytes(slow, pdf, pdf.size() / 2, pdf.size());
  gate.set(false);

  const fs::path processed = watched_ / tr("watch.outputFolderDefault");
  ASSERT_TRUE(pump_until([&] {
    return fs::is_directory(processed) &&
           names_in(processed) ==
               std::vector<std::string>{"slow" + tr("suffix.rotated") + ".pdf"} &&
           runtime().running == 0;
  }));
  EXPECT_FALSE(watch->snapshot.retries.contains("slow.pdf"));
  const std::string written = i18n::fill_placeholders(i18n::tr_plural("watch.processed", 1),
                                                      {1, i18n::isolate(watched_.string())});
  EXPECT_EQ(notice().value_or(""), written);
  ASSERT_TRUE(pump_until([&] { return !server.shown().empty(); }));
  settle();
  for (const auto& shown : server.shown()) EXPECT_EQ(shown.body, written);
}

TEST_F(Watched, QuitDuringARun) {
  const auto s = open_with_preset();
  ASSERT_TRUE(s);
  const std::string id = add_through_page(s);
  ASSERT_TRUE(watch_of(id));
  SeamGate gate;
  gate.set(true);
  bool held = false;
  context::context().seams.before_batch_result = [&] {
    held = true;
    return pass_gate(gate);
  };
  write_pdf("watched/in.pdf", simple_pdf(1));
  ASSERT_TRUE(pump_until([&] { return held; }));
  stop_all();
  EXPECT_TRUE(runtime().watches.empty());
  gate.set(false);
  ASSERT_TRUE(pump_until([&] { return runtime().running == 0; }));
  settle();
}

}  // namespace
}  // namespace zv::watched
