// The batch window opened through its actions: a preset run over generated
// files (a dropped list, bad inputs, same names, a password, the window
// hidden at the end), a cancel after the first file, the step editor and
// the preset menu with its dialogs, a delete that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "notifications.h"
#include "secondary_window.h"
#include "zvapp/batch_window/batch_window.h"
#include "zvapp/ui/text.h"
#include "zvlogic/batch/steps.h"
#include "zvlogic/i18n.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::batch_window {
namespace {

namespace fs = std::filesystem;
using namespace zv::testing;

using ui::tr;

// The pointers are borrowed and come in child order. A rebuild of the box replaces its children,
// so callers fetch the vector again after any step that may rebuild.
std::vector<GtkWidget*> children(GtkWidget* box) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* c = gtk_widget_get_first_child(box); c; c = gtk_widget_get_next_sibling(c))
    out.push_back(c);
  return out;
}

// Depth first, the first widget of the type under root that passes.
GtkWidget* find_widget(GtkWidget* root, GType type, const std::function<bool(GtkWidget*)>& ok) {
  // The type is tested before the predicate runs, so a predicate may cast its argument without a
  // check of its own. The root itself can be the match.
  if (G_TYPE_CHECK_INSTANCE_TYPE(root, type) && ok(root)) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* f = find_widget(c, type, ok)) return f;
  return nullptr;
}

// gtk_label_get_text returns the text as displayed, with any markup already parsed out, so
// comparisons are against what the user reads. The widget must be a GtkLabel.
std::string label_of(GtkWidget* w) {
  return text_of(gtk_label_get_text(GTK_LABEL(w)));
}

// Shared ground for the batch window tests. It answers the folder chooser from folder_, opens the
// window through its application actions and reaches widgets by walking the tree. The seams it
// sets live in the shared context, so they outlast a test unless TearDown clears them.
class BatchWindow : public SecondaryWindowTest {
 protected:
  void SetUp() override {
    make_default_ = true;
    SecondaryWindowTest::SetUp();
    // The lambda reads folder_ when the chooser is asked, not here, so a test may set the answer
    // at any time before its click. It captures this, which is why TearDown has to reset it.
    context::context().seams.folder_chooser =
        [this](GtkWidget*, std::optional<std::filesystem::path>) { return answer_folder(folder_); };
  }
  void TearDown() override {
    context::context().seams.folder_chooser = {};
    // Tests set this seam with lambdas that hold references to their own locals, such as a gate or
    // a counter. Those locals are gone by now, so the seam must not stay behind.
    context::context().seams.before_batch_result = {};
    // Closing this window only hides it and keeps its state, so it is destroyed outright here.
    // Otherwise the next test could meet the same window with its old files and steps.
    if (auto s = batch_state()) gtk_window_destroy(s->window);
    SecondaryWindowTest::TearDown();
  }
  // Goes through the application action as a menu entry would, then lets the main loop settle. The
  // result can be null if no window came up, so callers assert on it first.
  StatePtr open(const char* action = "batch") {
    activate_app(action);
    settle();
    return batch_state();
  }
  // The folder is taken by value so that it lives in the coroutine's own frame, whatever happens
  // to folder_ meanwhile. An empty optional is passed on as it is.
  static task::Task<std::optional<fs::path>> answer_folder(std::optional<fs::path> folder) {
    co_return folder;
  }
  // Drops the paths on the run tab as a file list.
  static bool drop(const StatePtr& s, const std::vector<fs::path>& paths) {
    // The drop target sits on the page that holds the step cards, not on the window, so the search
    // begins at the parent of steps_box.
    GtkWidget* page = gtk_widget_get_parent(s->steps_box);
    GListModel* controllers = gtk_widget_observe_controllers(page);
    GtkDropTarget* target = nullptr;
    // g_list_model_get_item hands over a reference, which is released on each pass. The target
    // found stays valid afterwards because the page still owns its controller.
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !target; ++i) {
      auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
      if (GTK_IS_DROP_TARGET(c)) target = GTK_DROP_TARGET(c);
      g_object_unref(c);
    }
    g_object_unref(controllers);
    if (target == nullptr) return false;
    GSList* files = nullptr;
    // Appending keeps the order of the paths, which the expected output names rely on. The list
    // owns one reference per GFile, and GdkFileList takes its own, so the originals are released
    // just after.
    for (const auto& p : paths) files = g_slist_append(files, g_file_new_for_path(p.c_str()));
    GdkFileList* list = gdk_file_list_new_from_list(files);
    g_slist_free_full(files, g_object_unref);
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GDK_TYPE_FILE_LIST);
    // The value takes ownership of the file list, so g_value_unset below frees it and no separate
    // free may follow.
    g_value_take_boxed(&value, list);
    gboolean taken = FALSE;
    // Emitting the signal stands in for a real drag. The arguments are variadic, so the
    // coordinates must be written as doubles: a plain 0 would be read with the wrong type. The
    // handler's answer lands in taken.
    g_signal_emit_by_name(target, "drop", &value, 0.0, 0.0, &taken);
    g_value_unset(&value);
    return taken != FALSE;
  }
  // The cards of the step list, and the tool drop-down of one.
  static std::vector<GtkWidget*> cards(const StatePtr& s) { return children(s->steps_box); }
  static GtkWidget* tool_drop(GtkWidget* card) {
    // The search is depth first, so this relies on the tool drop-down coming before any other
    // drop-down in the card, such as the angle or page size.
    return find_widget(card, GTK_TYPE_DROP_DOWN, [](GtkWidget*) { return true; });
  }
  // Saves the draft through the name dialog. A null entered keeps the suggested name. A failed
  // ASSERT returns only from this helper, so the calling test carries on and its own checks must
  // catch the rest.
  void press_save(const StatePtr& s, const std::string& expected_suggestion, const char* entered) {
    click(s->save_preset_button);
    AdwMessageDialog* d = wait_for_dialog();
    ASSERT_NE(d, nullptr);
    GtkEditable* entry = GTK_EDITABLE(adw_message_dialog_get_extra_child(d));
    EXPECT_EQ(text_of(gtk_editable_get_text(entry)), expected_suggestion);
    if (entered) gtk_editable_set_text(entry, entered);
    adw_message_dialog_response(d, "ok");
    settle();
  }

  // What the folder chooser will answer; empty until a test sets it.
  std::optional<fs::path> folder_;
};

// Ten paths are dropped and eight are taken: the text file and the second one.pdf fall away. Of
// the eight, six are PDFs that succeed, while the bogus PDF and the pipe pass the list by their
// names and fail only in the run.
TEST_F(BatchWindow, RunsAPresetOverDroppedFiles) {
  NotificationServer server;
  ASSERT_TRUE(server.ready());
  const fs::path in = dir_.path() / "in";
  const fs::path other = dir_.path() / "other";
  const fs::path out = dir_.path() / "out";
  fs::create_directories(in);
  fs::create_directories(other);
  // The folder name ends in "<" so that "out/<b>x</b>.pdf" below is split at its slash: the folder
  // is "<b>x<" and the file "b>.pdf". The path as a whole looks like markup, and the folder must
  // exist before the file is written.
  fs::create_directories(out / "<b>x<");
  // Two pages, so that the check on page 2 below shows the rotation reached beyond the first page.
  const Bytes pdf = simple_pdf(2);
  std::vector<fs::path> inputs;
  for (const char* name : {"in/one.pdf", "in/R&D.pdf", "in/a<b.pdf", "in/same.pdf",
                           "out/<b>x</b>.pdf", "other/same.pdf"}) {
    inputs.push_back(write_pdf(name, pdf));
  }
  std::ofstream(in / "notes.pdf") << "not a PDF at all\n";
  // Nothing ever writes to this pipe, so a plain blocking open would wait forever. The run can
  // only finish if it turns the file away by its type.
  ASSERT_EQ(::mkfifo((in / "pipe.pdf").c_str(), 0600), 0);
  std::vector<fs::path> dropped = inputs;
  dropped.push_back(in / "notes.pdf");
  dropped.push_back(in / "pipe.pdf");
  dropped.push_back(in / "skip.txt");
  // The same path as the first entry, so it must not add a row. The two files named same.pdf lie
  // in different folders and both count.
  dropped.push_back(in / "one.pdf");

  const StatePtr s = open();
  ASSERT_TRUE(s);
  // Watches from before the rows are built, since a title with "&" or "<" taken as markup would
  // make the toolkit complain.
  ToolkitWarnings warnings;
  ASSERT_TRUE(drop(s, dropped));
  ASSERT_EQ(s->files.size(), 8u);
  // The rows show names and folders as they are.
  const auto rows = children(s->file_list);
  ASSERT_EQ(rows.size(), 8u);
  const std::vector<std::pair<std::string, std::string>> shown = {
      {"R&D.pdf", in.string()}, {"a<b.pdf", in.string()}, {"b>.pdf", (out / "<b>x<").string()}};
  for (const auto& [title, subtitle] : shown) {
    // The title getter returns the raw string whether or not it is parsed as markup, so equal text
    // alone proves little. The use-markup flag must be off as well for the name to appear as it
    // is.
    const bool found = std::any_of(rows.begin(), rows.end(), [&](GtkWidget* r) {
      return text_of(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(r))) == title &&
             text_of(adw_action_row_get_subtitle(ADW_ACTION_ROW(r))) == subtitle &&
             !adw_preferences_row_get_use_markup(ADW_PREFERENCES_ROW(r));
    });
    EXPECT_TRUE(found) << title;
  }
  EXPECT_TRUE(warnings.seen().empty());

  // Rotate, then protect.
  ASSERT_TRUE(add_step(s->draft.steps));
  // The steps are written straight into the draft, behind the editor's back, so the cards have to
  // be rebuilt to match.
  s->draft.steps[0] = default_step(presets::StepTool::Rotate);
  s->draft.steps[1] = default_step(presets::StepTool::Protect);
  rebuild_step_list(s);
  // Files and steps are in place, but with no output folder yet the run stays off.
  EXPECT_FALSE(sensitive(s->run_button));
  // Must be set before the click, because the chooser seam reads it at that moment.
  folder_ = out;
  click(s->choose_folder_button);
  ASSERT_TRUE(pump_until([&] { return s->output_folder == out; }));
  ASSERT_TRUE(sensitive(s->run_button));

  click(s->run_button);
  AdwMessageDialog* d = wait_for_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(d)), tr("batch.passwordTitle"));
  gtk_editable_set_text(GTK_EDITABLE(adw_message_dialog_get_extra_child(d)), "pw-123");
  adw_message_dialog_response(d, "ok");
  // The window is hidden only once the run is under way. The notification expected at the end
  // belongs to a run that finishes out of sight.
  ASSERT_TRUE(pump_until([&] { return s->progress.running; }));
  gtk_widget_set_visible(GTK_WIDGET(s->window), FALSE);
  ASSERT_TRUE(pump_until([&] { return !s->progress.running; }));

  // Each input leaves one result, failed ones included: 6 written and 2 refused.
  ASSERT_EQ(s->progress.results.size(), 8u);
  std::vector<std::string> written;
  for (const auto& r : s->progress.results) {
    if (!r.output) continue;
    written.push_back(r.output->lexically_relative(out).string());
    // The single quotes keep the shell from acting on "&", "<", ">" and the spaces in these names.
    const auto check = run_command("qpdf --check --password=pw-123 '" + r.output->string() + "'");
    EXPECT_EQ(check.status, 0) << check.output;
    // The -l 2 option makes pdfinfo print a line for each page up to the second, and its
    // encryption line names the cipher.
    const auto info = run_command("pdfinfo -upw pw-123 -l 2 '" + r.output->string() + "'");
    EXPECT_NE(info.output.find("Page    2 rot:   90"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("AES"), std::string::npos) << info.output;
  }
  const std::string suffix = "-processed";
  // Results keep the order of the list. The second same.pdf would collide with the first one's
  // output, so it gets a number after the suffix: "same-processed (2).pdf".
  EXPECT_EQ(written,
            (std::vector<std::string>{"one" + suffix + ".pdf", "R&D" + suffix + ".pdf",
                                      "a<b" + suffix + ".pdf", "same" + suffix + ".pdf",
                                      "b>" + suffix + ".pdf", "same" + suffix + " (2).pdf"}));
  // A danger row per bad input, then the open-folder button.
  const auto report = children(s->result_box);
  ASSERT_EQ(report.size(), 3u);
  // The escapes are the Unicode isolate marks around the inserted name, which keep a right-to-left
  // file name from reordering the text around it.
  EXPECT_EQ(label_of(report[0]),
            "“\u2068notes.pdf\u2069”: " + std::string(tr("engine.error.parse")));
  EXPECT_TRUE(gtk_widget_has_css_class(report[0], "zv-danger"));
  EXPECT_EQ(label_of(report[1]),
            "“\u2068pipe.pdf\u2069”: This isn’t a regular file (it may be a device or a pipe).");
  EXPECT_EQ(text_of(gtk_button_get_label(GTK_BUTTON(report[2]))), tr("linux.batch.openFolder"));
  EXPECT_EQ(label_of(s->progress_caption), "6 succeeded, 2 failed");

  ASSERT_TRUE(pump_until([&] { return !server.shown().empty(); }));
  // Settling before the count gives a second notification the chance to arrive, so the check for
  // exactly one means something.
  settle();
  ASSERT_EQ(server.shown().size(), 1u);
  EXPECT_EQ(server.shown()[0].summary, tr("batch.title"));
  EXPECT_EQ(server.shown()[0].body, "6 succeeded, 2 failed");
  EXPECT_TRUE(server.shown()[0].has_default());
}

TEST_F(BatchWindow, CancelStopsBeforeTheNextFile) {
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  std::vector<fs::path> files;
  for (int i = 0; i < 3; ++i)
    files.push_back(write_pdf("f" + std::to_string(i) + ".pdf", simple_pdf(1)));
  const StatePtr s = open();
  ASSERT_TRUE(s);
  add_input_files(s, files);
  s->output_folder = out;
  // The folder was set directly on the state, so the view has to be refreshed before the run
  // button reflects it.
  refresh_batch_view(s);
  // The first file's answer is held until the cancel is in.
  int answered = 0;
  SeamGate gate;
  // The gate is closed before the run starts, so the first result waits inside the seam.
  gate.set(true);
  context::context().seams.before_batch_result = [&] {
    ++answered;
    return pass_gate(gate);
  };
  click(s->run_button);
  ASSERT_TRUE(pump_until([&] { return answered == 1; }));
  EXPECT_TRUE(shown(s->cancel_button));
  EXPECT_FALSE(shown(s->run_button));
  EXPECT_FALSE(sensitive(s->steps_box));
  // The cancel goes in while the first result is still held. With the gate opened first, the run
  // could reach the second file before the cancel was seen.
  click(s->cancel_button);
  gate.set(false);
  ASSERT_TRUE(pump_until([&] { return !s->progress.running; }));
  // The seam was asked once, so no second file came to an answer. The first file's output is kept,
  // and the total still reads 3 beside 1 done.
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(s->progress.results.size(), 1u);
  EXPECT_EQ(s->progress.done, 1u);
  EXPECT_EQ(s->progress.total, 3u);
  EXPECT_TRUE(s->progress.results[0].output);
  EXPECT_TRUE(shown(s->run_button));
}

TEST_F(BatchWindow, StepsAndPresets) {
  const StatePtr s = open();
  ASSERT_TRUE(s);
  EXPECT_FALSE(shown(s->preset_menu_button));
  // A tool change rebuilds the cards only once its signal is over.
  GtkWidget* first = cards(s).at(0);
  gtk_drop_down_set_selected(GTK_DROP_DOWN(tool_drop(first)), 1);
  EXPECT_EQ(cards(s).at(0), first);
  EXPECT_EQ(s->draft.steps[0].tool, presets::StepTool::Rotate);
  settle();
  ASSERT_NE(cards(s).at(0), first);
  // Eight at most; the ends and the single step cannot move or go.
  while (sensitive(s->add_step_button)) click(s->add_step_button);
  EXPECT_EQ(cards(s).size(), kMaxSteps);
  EXPECT_EQ(s->draft.steps.size(), kMaxSteps);
  auto buttons_of = [](GtkWidget* card) {
    std::vector<GtkWidget*> out;
    // The first child of a card is the row with its buttons; the others in that row are passed
    // over.
    for (GtkWidget* w : children(children(card).at(0)))
      if (GTK_IS_BUTTON(w)) out.push_back(w);
    return out;  // up, down, remove
  };
  EXPECT_FALSE(sensitive(buttons_of(cards(s).front())[0]));
  EXPECT_FALSE(sensitive(buttons_of(cards(s).back())[1]));
  // Eight steps less seven leaves one. The cards are fetched anew on each pass because a removal
  // changes the list.
  for (int i = 0; i < 7; ++i) click(buttons_of(cards(s).back())[2]);
  ASSERT_EQ(cards(s).size(), 1u);
  EXPECT_FALSE(sensitive(buttons_of(cards(s).front())[2]));
  EXPECT_TRUE(sensitive(s->add_step_button));

  // Save with the suggested name, then again: the name is made free.
  press_save(s, tr("tool.rotate.title"), nullptr);
  ASSERT_EQ(presets().presets.size(), 1u);
  EXPECT_EQ(presets().presets[0].name, tr("tool.rotate.title"));
  EXPECT_EQ(s->draft.name, tr("tool.rotate.title"));
  EXPECT_TRUE(shown(s->preset_menu_button));
  // With the name cleared, the suggestion comes from the tool's title again. That title is already
  // taken by the first preset, so " 2" is added.
  s->draft.name.clear();
  // The spaces around the typed name are trimmed before it is stored.
  press_save(s, tr("tool.rotate.title") + " 2", "  Turn  ");
  ASSERT_EQ(presets().presets.size(), 2u);
  EXPECT_EQ(presets().presets[1].name, "Turn");

  // A stored -90° shows as the 270° it turns and stays as stored.
  presets().presets[1].steps[0].rotation_angle = -90;
  rebuild_preset_menu(s);
  load_preset(s, presets().presets[1]);
  EXPECT_EQ(s->draft.name, "Turn");
  GtkWidget* angle = nullptr;
  // Looks at the card's direct children and keeps the last drop-down found.
  for (GtkWidget* w : children(cards(s).at(0)))
    if (GTK_IS_DROP_DOWN(w)) angle = w;
  ASSERT_NE(angle, nullptr);
  EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(angle)), 2u);
  // Loading and showing the preset must not rewrite the angle: -90 + 360 = 270 is for display
  // only.
  EXPECT_EQ(s->draft.steps[0].rotation_angle, -90);

  // Delete: cancelled keeps it, confirmed takes it away.
  for (const char* answer : {"cancel", "delete"}) {
    SCOPED_TRACE(answer);
    task::spawn(confirm_delete_preset(s, presets().presets[0]));
    AdwMessageDialog* d = wait_for_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(
        text_of(adw_message_dialog_get_heading(d)),
        i18n::fill_placeholders(i18n::tr("preset.delete.confirmTitle"), {tr("tool.rotate.title")}));
    adw_message_dialog_response(d, answer);
    settle();
    // Making one side a std::string compares the text; two char pointers would compare addresses.
    // The count stays 2 after the cancel and falls to 1 after the delete.
    EXPECT_EQ(presets().presets.size(), answer == std::string("cancel") ? 2u : 1u);
  }
  EXPECT_EQ(presets().presets[0].name, "Turn");

  // The configuration folder turned into a file: the delete cannot be
  // written, so the preset stays in its place and the failure shows.
  const char* config = g_getenv("XDG_CONFIG_HOME");
  ASSERT_NE(config, nullptr);
  const fs::path zorvia = fs::path(config) / "zorvia";
  // With a plain file under the folder's name, no path beneath it can be created, whatever
  // permissions the test runs with.
  fs::remove_all(zorvia);
  std::ofstream(zorvia) << "in the way";
  task::spawn(confirm_delete_preset(s, presets().presets[0]));
  AdwMessageDialog* confirm = wait_for_dialog();
  ASSERT_NE(confirm, nullptr);
  adw_message_dialog_response(confirm, "delete");
  AdwMessageDialog* alert = nullptr;
  // The confirmation may still be showing when the pump starts, so the wait is for a dialog other
  // than that one.
  ASSERT_TRUE(
      pump_until([&] { return (alert = showing_dialog()) != nullptr && alert != confirm; }));
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(alert)),
            i18n::fill_placeholders(i18n::tr("preset.delete"), {"Turn"}));
  EXPECT_NE(text_of(adw_message_dialog_get_body(alert)), "");
  ASSERT_EQ(presets().presets.size(), 1u);
  EXPECT_EQ(presets().presets[0].name, "Turn");
  EXPECT_TRUE(shown(s->preset_menu_button));
  adw_message_dialog_response(alert, "ok");
  settle();
}

// A preset written by hand: what the editor shows is what runs, and a value
// it cannot show is marked, with the run button off, until one is chosen.
TEST_F(BatchWindow, AStoredPresetShowsWhatRuns) {
  const char* config = g_getenv("XDG_CONFIG_HOME");
  ASSERT_NE(config, nullptr);
  // The file is put in place before the window opens, so that its presets are there to be read.
  fs::create_directories(fs::path(config) / "zorvia");
  std::ofstream(fs::path(config) / "zorvia" / "presets.json") << R"([
    {"id": "upper", "name": "Upper", "steps": [{"tool": "scale-pages", "pageSize": "A4"}]},
    {"id": "odd", "name": "Odd", "steps": [{"tool": "scale-pages", "pageSize": "B5"}]}])";
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  const StatePtr s = open();
  ASSERT_TRUE(s);
  ASSERT_EQ(presets().presets.size(), 2u);
  add_input_files(s, std::vector<fs::path>{write_pdf("letter.pdf", simple_pdf(1))});
  s->output_folder = out;
  // Finds the first drop-down that is not the tool's. It looks in the current card on each call,
  // since loading a preset or changing a value can replace the cards.
  auto size_drop = [&] {
    GtkWidget* card = cards(s).at(0);
    GtkWidget* tool = tool_drop(card);
    return find_widget(card, GTK_TYPE_DROP_DOWN, [tool](GtkWidget* w) { return w != tool; });
  };
  auto marked = [&] {
    return find_widget(cards(s).at(0), GTK_TYPE_LABEL, [](GtkWidget* w) {
             return text_of(gtk_label_get_text(GTK_LABEL(w))) == tr("batch.invalidSetting");
           }) != nullptr;
  };

  load_preset(s, presets().presets[0]);
  ASSERT_NE(size_drop(), nullptr);
  EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(size_drop())), 1u);
  // The stored "A4" is matched without regard to case and held in the draft as "a4".
  EXPECT_EQ(s->draft.steps[0].page_size, "a4");
  EXPECT_FALSE(marked());
  ASSERT_TRUE(sensitive(s->run_button));
  click(s->run_button);
  // Waiting for running to be false alone could pass before the run has begun, so one finished
  // file is asked for too.
  ASSERT_TRUE(pump_until([&] { return !s->progress.running && s->progress.done == 1; }));
  ASSERT_EQ(s->progress.results.size(), 1u);
  ASSERT_TRUE(s->progress.results[0].output) << s->progress.results[0].error.value_or("");
  const auto info = run_command("pdfinfo '" + s->progress.results[0].output->string() + "'");
  EXPECT_NE(info.output.find("(A4)"), std::string::npos) << info.output;

  load_preset(s, presets().presets[1]);
  ASSERT_NE(size_drop(), nullptr);
  // This position means that nothing is selected: B5 is not among the choices, and no other size
  // is put in its place.
  EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(size_drop())), GTK_INVALID_LIST_POSITION);
  EXPECT_TRUE(marked());
  EXPECT_FALSE(sensitive(s->run_button));
  gtk_drop_down_set_selected(GTK_DROP_DOWN(size_drop()), 1);
  // The mark goes away only after the main loop has run, so the check is pumped.
  ASSERT_TRUE(pump_until([&] { return !marked(); }));
  EXPECT_EQ(s->draft.steps[0].page_size, "a4");
  EXPECT_TRUE(sensitive(s->run_button));
}

// Whether the widget lies wholly inside the visible part of its page.
bool in_view(GtkWidget* widget) {
  GtkWidget* scrolled = gtk_widget_get_ancestor(widget, GTK_TYPE_SCROLLED_WINDOW);
  const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t top;
  // An unmapped widget has no meaningful position and counts as out of view, as does one outside
  // any scrolled window.
  if (scrolled == nullptr || !gtk_widget_get_mapped(widget) ||
      !gtk_widget_compute_point(widget, scrolled, &origin, &top)) {
    return false;
  }
  // The point is relative to the scrolled window, so scrolling is already counted in. In a view
  // 500 high, a widget 40 high at 470 ends at 510 and fails. Only the vertical direction is
  // checked.
  return top.y >= 0 && top.y + gtk_widget_get_height(widget) <= gtk_widget_get_height(scrolled);
}

// The run's progress is brought into view when it starts; a folder that
// cannot take the outputs stops the run before its first file, with one
// message naming the folder.
TEST_F(BatchWindow, ARunShowsItsProgressAndABadFolderStopsIt) {
  // Twelve rows make the page long enough to push the run button out of the visible part.
  std::vector<fs::path> files;
  for (int i = 0; i < 12; ++i)
    files.push_back(write_pdf("f" + std::to_string(i) + ".pdf", simple_pdf(1)));
  const StatePtr s = open();
  ASSERT_TRUE(s);
  add_input_files(s, files);
  // in_view is also false for an unmapped widget, so without this wait the check below could pass
  // for the wrong reason.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(s->run_button); }));
  settle();
  ASSERT_FALSE(in_view(s->run_button)) << "the run button is above the fold here";

  const fs::path not_a_folder = write_pdf("file-not-folder", simple_pdf(1));
  for (const fs::path& bad : {dir_.path() / "missing", not_a_folder}) {
    SCOPED_TRACE(bad.string());
    s->output_folder = bad;
    refresh_batch_view(s);
    click(s->run_button);
    settle();
    EXPECT_FALSE(s->progress.running);
    EXPECT_TRUE(s->progress.results.empty());
    const auto report = children(s->result_box);
    // One row for the whole run, not one for each of the twelve files, and no open-folder button.
    ASSERT_EQ(report.size(), 1u);
    EXPECT_TRUE(label_of(report[0]).find(bad.string()) != std::string::npos) << label_of(report[0]);
    EXPECT_TRUE(gtk_widget_has_css_class(report[0], "zv-danger"));
    // The missing folder must not have been created, and the file standing in a folder's place
    // must still be there.
    EXPECT_TRUE(fs::exists(bad) == (bad == not_a_folder));
    EXPECT_TRUE(pump_until([&] { return in_view(report[0]); }));
  }

  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  s->output_folder = out;
  refresh_batch_view(s);
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(
      GTK_SCROLLED_WINDOW(gtk_widget_get_ancestor(s->run_button, GTK_TYPE_SCROLLED_WINDOW)));
  // Back to the top, so that the progress bar coming into view later is the run's doing and not
  // left over from the reports above.
  gtk_adjustment_set_value(adj, 0);
  ASSERT_FALSE(in_view(s->progress_bar));
  SeamGate gate;
  // Holding the first result keeps the run going while the scroll is checked.
  gate.set(true);
  context::context().seams.before_batch_result = [&] { return pass_gate(gate); };
  click(s->run_button);
  ASSERT_TRUE(pump_until([&] { return s->progress.running; }));
  EXPECT_TRUE(pump_until([&] { return in_view(s->progress_bar) && in_view(s->progress_caption); }));
  gate.set(false);
  ASSERT_TRUE(pump_until([&] { return !s->progress.running; }));
  EXPECT_EQ(s->progress.results.size(), files.size());
}

// The step's tool list opens with every tool in view, the last one too:
// none is cut by the list's scrolling or its own label, for the first step
// at the top of the window and for the eighth scrolled down to its foot.
TEST_F(BatchWindow, TheStepToolListShowsEveryToolWhole) {
  const StatePtr s = open();
  ASSERT_TRUE(s);
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last ? "the eighth step" : "the first step");
    if (last) {
      while (sensitive(s->add_step_button)) click(s->add_step_button);
      ASSERT_EQ(cards(s).size(), kMaxSteps);
      GtkWidget* card = cards(s).back();
      GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(
          GTK_SCROLLED_WINDOW(gtk_widget_get_ancestor(card, GTK_TYPE_SCROLLED_WINDOW)));
      ASSERT_TRUE(pump_until([&] {
        // Set again on each pass, because the upper bound grows as the new cards are laid out. The
        // adjustment clamps the value to the last full page.
        gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
        return in_view(tool_drop(card));
      }));
    }
    GtkWidget* drop = tool_drop(last ? cards(s).back() : cards(s).front());
    g_signal_emit_by_name(drop, "activate");
    GtkWidget* popover = nullptr;
    ASSERT_TRUE(pump_until([&] {
      // The popover is a child of the drop-down itself. A height above zero shows that it has been
      // laid out.
      for (GtkWidget* c = gtk_widget_get_first_child(drop); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_POPOVER(c) && gtk_widget_get_mapped(c)) popover = c;
      return popover != nullptr && gtk_widget_get_height(popover) > 0;
    }));
    GtkWidget* list = find_widget(popover, GTK_TYPE_LIST_VIEW, [](GtkWidget*) { return true; });
    ASSERT_NE(list, nullptr);
    GtkWidget* scrolled = gtk_widget_get_ancestor(list, GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_NE(scrolled, nullptr);
    std::vector<GtkWidget*> rows;
    ASSERT_TRUE(pump_until([&] {
      // A list view can hold row widgets that are not mapped or have no height yet, so the rows
      // are gathered afresh until the visible ones match the number of tools.
      rows.clear();
      for (GtkWidget* row : children(list))
        if (gtk_widget_get_mapped(row) && gtk_widget_get_height(row) > 0) rows.push_back(row);
      return rows.size() == presets::kStepKinds.size();
    })) << rows.size();
    settle();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      graphene_rect_t b;
      ASSERT_TRUE(gtk_widget_compute_bounds(rows[i], scrolled, &b));
      EXPECT_GE(b.origin.y, 0.0F);
      EXPECT_LE(b.origin.y + b.size.height, static_cast<float>(gtk_widget_get_height(scrolled)));
      GtkWidget* label = find_widget(rows[i], GTK_TYPE_LABEL, [](GtkWidget*) { return true; });
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label_of(label), tool_entries()[i]);
      // The label's text is returned in full even when it is drawn cut short, so only the layout
      // can tell.
      EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label))));
    }
    gtk_popover_popdown(GTK_POPOVER(popover));
    // The popover must be gone before the next round opens another list.
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(popover); }));
  }
}

TEST_F(BatchWindow, ActionsSwitchTabsOfTheOneWindow) {
  const StatePtr s = open("batch");
  ASSERT_TRUE(s);
  EXPECT_EQ(text_of(adw_view_stack_get_visible_child_name(ADW_VIEW_STACK(s->stack))), "run");
  // Closing hides the window but keeps its state, which is why the next action must return the
  // same pointer and not a new window.
  gtk_window_close(s->window);
  settle();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(s->window)));
  EXPECT_EQ(open("watched-folders"), s);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(s->window)));
  EXPECT_EQ(text_of(adw_view_stack_get_visible_child_name(ADW_VIEW_STACK(s->stack))), "watched");
  EXPECT_EQ(open("batch"), s);
  EXPECT_EQ(text_of(adw_view_stack_get_visible_child_name(ADW_VIEW_STACK(s->stack))), "run");
}

}  // namespace
}  // namespace zv::batch_window
