// Tool runs on real tabs and real tool pages: what each kind of run leaves in
// the history (checked outside our reader), runs that meet another change of
// the document, failures and refusals, and a tab closed under a run.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_page.h"
#include "zvapp/document/rail.h"
#include "zvapp/document/reload.h"
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/tools_panel/read_run.h"
#include "zvapp/tools_panel/sidebar.h"
#include "zvcore/tools/protect.h"
#include "zvlogic/i18n.h"

namespace zv::testing {
namespace {

// The tool page fixture as it stands.
class ToolRuns : public ToolPage {};

// One run of each kind on the real pages: the history's bytes pass qpdf's
// check and show the change; one undo step per change, none for a
// compress that finds nothing to gain.
TEST_F(ToolRuns, RunsChangeTheDocument) {
  const ViewPtr v = open(simple_pdf(5));
  ASSERT_TRUE(v);
  std::size_t entries = v->history.entries.size();
  auto check = [&](std::size_t added) {
    EXPECT_EQ(v->history.entries.size(), entries + added);
    entries = v->history.entries.size();
    EXPECT_FALSE(v->tool_running);
  };

  // Rotate pages 1 and 3 by 90°.
  document::select_pages(*v, std::vector<std::uint32_t>{0, 2});
  GtkWidget* page = show(v, "rotate");
  EXPECT_EQ(press(v, page), "Rotation applied.");
  check(1);
  EXPECT_EQ(qpdf_check(current(v)).status, 0);
  const std::string info = pdfinfo(current(v), "-f 1 -l 5").output;
  for (const auto& [n, rot] : {std::pair{1, 90}, {2, 0}, {3, 90}, {4, 0}, {5, 0}}) {
    const std::string line = "Page    " + std::to_string(n) + " rot:";
    const std::size_t at = info.find(line);
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(at + line.size())), rot) << n;
  }
  document::select_pages(*v, std::vector<std::uint32_t>{});

  // Compress twice: the second finds nothing more to gain.
  page = show(v, "compress");
  press(v, page);
  entries = v->history.entries.size();
  EXPECT_EQ(press(v, page), i18n::tr("doc.compress.alreadyOptimal"));
  check(0);

  // Four pages per sheet on five pages: two sheets.
  page = show(v, "n-up");
  gtk_drop_down_set_selected(GTK_DROP_DOWN(all_of(page, GTK_TYPE_DROP_DOWN)[0]), 1);
  EXPECT_EQ(press(v, page), "5 pages combined onto 2 sheets.");
  check(1);
  expect_valid_pdf(current(v), 2);

  // Protect, then unlock with a wrong and the right password.
  page = show(v, "protect");
  std::vector<GtkWidget*> fields = all_of(page, GTK_TYPE_PASSWORD_ENTRY);
  type(fields[0], "user-1");
  EXPECT_EQ(press(v, page), "PDF password-protected.");
  check(1);
  EXPECT_EQ(text_of(gtk_editable_get_text(GTK_EDITABLE(fields[0]))), "");
  EXPECT_EQ(qpdf_check(current(v), "user-1").status, 0);
  const std::string path = write_temp(current(v));
  const std::string shown = run_command("qpdf --show-encryption --password=user-1 " + path).output;
  EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
  ASSERT_TRUE(v->password.has_value());

  page = show(v, "unlock");
  GtkWidget* entry = all_of(page, GTK_TYPE_PASSWORD_ENTRY)[0];
  type(entry, "wrong");
  EXPECT_EQ(press(v, page), i18n::tr("password.wrong"));
  check(0);
  type(entry, "user-1");
  EXPECT_EQ(press(v, page), "PDF unlocked.");
  check(1);
  EXPECT_EQ(showing_dialog(), nullptr);  // the typed password unlocks: nothing asked
  EXPECT_FALSE(v->password.has_value());
  expect_valid_pdf(current(v), 2);

  // Undo still works after the runs.
  g_action_group_activate_action(G_ACTION_GROUP(win()->window), "undo", nullptr);
  EXPECT_TRUE(pump_until([&] { return v->history.current + 1 == v->history.entries.size() - 1; }));
}

// A run held after its worker answered, meeting another run, a reload and a
// second tab.
TEST_F(ToolRuns, HeldRuns) {
  const ViewPtr v = open(simple_pdf(3));
  ASSERT_TRUE(v);
  GtkWidget* rotate = show(v, "rotate");
  g_object_ref(rotate);  // the run reports to it after it leaves its row
  seam::hold_change_results(true);
  const std::uint64_t runs = seam::changes_started();
  g_signal_emit_by_name(apply_of(rotate), "clicked");
  ASSERT_TRUE(pump_until([&] { return seam::changes_started() == runs + 1; }));

  // Another page's button: busy and back, status hidden, no job.
  GtkWidget* crop = show(v, "crop");
  g_signal_emit_by_name(apply_of(crop), "clicked");
  EXPECT_TRUE(pump_until([&] { return idle(crop); }));
  EXPECT_FALSE(gtk_widget_get_visible(status_of(crop)));
  EXPECT_EQ(seam::changes_started(), runs + 1);

  // The view reloaded meanwhile: the held result is stale.
  const std::size_t entries = v->history.entries.size();
  auto reloaded = run_task(document::reload_with(v, history::current_bytes(v->history), {}));
  ASSERT_TRUE(reloaded && *reloaded);
  const std::size_t after_reload = v->history.entries.size();
  EXPECT_EQ(after_reload, entries + 1);
  // The crop page was built anew by the expansion; the rotate run reports to
  // its old page.
  seam::hold_change_results(false);
  EXPECT_TRUE(
      pump_until([&] { return !v->tool_running && idle(rotate) && !status_text(rotate).empty(); }));
  EXPECT_EQ(status_text(rotate), i18n::tr("doc.staleResult"));
  EXPECT_EQ(v->history.entries.size(), after_reload);
  g_object_unref(rotate);

  // Runs in two tabs, both held, both applied.
  GtkWidget* first = show(v, "rotate");
  const ViewPtr other = open(simple_pdf(2), "other.pdf");
  ASSERT_TRUE(other);
  GtkWidget* second = show(other, "rotate");
  seam::hold_change_results(true);
  const std::uint64_t before = seam::changes_started();
  g_signal_emit_by_name(apply_of(first), "clicked");
  g_signal_emit_by_name(apply_of(second), "clicked");
  ASSERT_TRUE(pump_until([&] { return seam::changes_started() == before + 2; }));
  seam::hold_change_results(false);
  for (const auto& [view, page] : {std::pair{v, first}, std::pair{other, second}}) {
    EXPECT_TRUE(pump_until([&, view = view, page = page] {
      return !view->tool_running && idle(page) && status_text(page) == "Rotation applied.";
    }));
  }
}

// Failures and refusals, each ending idle with undo usable: an operation
// that throws, a refused rectangle, the password question declined. The
// job reads the history's own buffer.
TEST_F(ToolRuns, FailuresAndRefusals) {
  const ViewPtr v = open(simple_pdf(2));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "rotate");
  const tools_panel::ApplyButton b = tools_panel::apply_button("Go", "Going…");
  GtkWidget* status = tools_panel::status_line();
  gtk_box_append(GTK_BOX(page), b.button());
  gtk_box_append(GTK_BOX(page), status);
  auto finished = [&] {
    return pump_until(
        [&] { return !v->tool_running && !b.busy() && gtk_widget_get_visible(status); });
  };
  const Snapshot entry = history::current_bytes(v->history);
  const std::uint8_t* seen = nullptr;
  task::spawn(
      tools_panel::apply_tool(v, b, status, [&seen](const Snapshot& input) -> tools::ToolOutcome {
        seen = input->data();
        throw std::bad_alloc();
      }));
  ASSERT_TRUE(finished());
  EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(status))), i18n::tr("engine.error.parse"));
  EXPECT_TRUE(gtk_widget_has_css_class(status, "zv-danger"));
  EXPECT_EQ(seen, entry->data());  // no copy of the document's bytes

  gtk_widget_set_visible(status, FALSE);
  task::spawn(tools_panel::run_crop(v, b, status, {"550", "50", "50", "750"}, {}));
  ASSERT_TRUE(finished());
  EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(status))),
            i18n::tr("engine.error.invalidArgument"));
  EXPECT_EQ(history::current_bytes(v->history), entry);

  // A document opened with its password: the removal declined.
  auto locked = protect::protect(simple_pdf(2), SecretString("pw"), std::nullopt);
  ASSERT_TRUE(locked);
  const ViewPtr p = open_protected(*locked, "pw");
  ASSERT_TRUE(p);
  GtkWidget* protected_page = show(p, "rotate");
  const std::size_t entries = p->history.entries.size();
  g_signal_emit_by_name(apply_of(protected_page), "clicked");
  AdwMessageDialog* question = wait_for_dialog();
  ASSERT_NE(question, nullptr);
  adw_message_dialog_response(question, "cancel");
  EXPECT_TRUE(pump_until([&] { return idle(protected_page) && !p->tool_running; }));
  EXPECT_FALSE(gtk_widget_get_visible(status_of(protected_page)));
  EXPECT_EQ(p->history.entries.size(), entries);
}

// A tab closed while its run is held: the run ends without reloading, the
// engine holds no document under its id, nothing is asked, the other tab
// is untouched.
TEST_F(ToolRuns, ATabClosedUnderItsRun) {
  const ViewPtr keep = open(simple_pdf(2), "keep.pdf");
  ASSERT_TRUE(keep);
  const std::size_t kept_entries = keep->history.entries.size();
  ViewPtr v = open(simple_pdf(3), "closing.pdf");
  ASSERT_TRUE(v);
  const engine::DocumentId id = v->id;
  GtkWidget* page = show(v, "rotate");
  GtkWidget* status = status_of(page);
  g_object_ref(status);
  seam::hold_change_results(true);
  const std::uint64_t runs = seam::changes_started();
  g_signal_emit_by_name(apply_of(page), "clicked");
  ASSERT_TRUE(pump_until([&] { return seam::changes_started() == runs + 1; }));
  g_action_group_activate_action(G_ACTION_GROUP(win()->window), "close-tab", nullptr);
  ASSERT_TRUE(pump_until([&] { return v->shut_down; }));
  const std::weak_ptr<document::DocumentView> weak = v;
  v.reset();
  view_ = keep;
  seam::hold_change_results(false);
  EXPECT_TRUE(pump_until([&] { return weak.expired(); }));
  EXPECT_FALSE(gtk_widget_get_visible(status));
  g_object_unref(status);

  // An engine job finds no document under that id.
  auto [tx, rx] = task::channel<bool>();
  auto sender = std::make_shared<task::Sender<bool>>(std::move(tx));
  engine::submit(
      *window::engine().shared, engine::JobPriority::High,
      [id, sender](engine::DocumentMap& documents) { sender->send(documents.contains(id)); });
  const std::optional<bool> open_there = std::move(rx).wait();
  ASSERT_TRUE(open_there.has_value());
  EXPECT_FALSE(*open_there);
  EXPECT_EQ(showing_dialog(), nullptr);
  EXPECT_EQ(keep->history.entries.size(), kept_entries);
  EXPECT_FALSE(keep->tool_running);
}

// An inspection whose page goes between its start and its first step (a
// main loop iteration later) still holds the page's widgets: it shows its
// report in them and touches no freed widget (a critical would end the test).
TEST_F(ToolRuns, AnInspectionOutlivesItsPage) {
  const ViewPtr v = open(simple_pdf(1));
  ASSERT_TRUE(v);
  const GLogLevelFlags fatal =
      g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* status = gtk_label_new("");
  g_object_ref_sink(box);
  g_object_ref_sink(status);
  auto shown = std::make_shared<int>(0);
  tools_panel::spawn_inspect<int>(
      {.view = v, .holder = tools_panel::ReportHolder(box), .status = status},
      [](const Snapshot&) -> Result<int> { return 7; },
      [shown](GtkWidget* holder, int& report) {
        EXPECT_TRUE(GTK_IS_BOX(holder));
        *shown = report;
      });
  g_object_unref(box);
  g_object_unref(status);
  EXPECT_TRUE(pump_until([&] { return *shown == 7; }));
  g_log_set_always_fatal(fatal);
}

}  // namespace
}  // namespace zv::testing
