// One document tab as built by the open flow: its widget tree and toggles,
// its "doc" actions and shortcuts, and the reloads that tools, undo and
// redo go through.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tab_support.h"
#include "zvapp/document/annotations.h"
#include "zvapp/document/changing_run.h"
#include "zvapp/document/navigation.h"
#include "zvapp/document/pages.h"
#include "zvapp/document/rail.h"
#include "zvapp/document/reload.h"
#include "zvapp/document/save.h"
#include "zvapp/document/text.h"
#include "zvapp/tools_panel/sidebar.h"
#include "zvcore/tools/protect.h"
#include "zvlogic/view/changing_run.h"

namespace zv::testing {
namespace {

namespace fs = std::filesystem;
using document::ViewPtr;

// The button in the tree whose tooltip is the text.
GtkWidget* button_with_tooltip(GtkWidget* root, const std::string& tooltip) {
  std::vector<GtkWidget*> buttons;
  collect_widgets(root, GTK_TYPE_BUTTON, buttons);
  for (GtkWidget* b : buttons) {
    if (text_of(gtk_widget_get_tooltip_text(b)) == tooltip) return b;
  }
  return nullptr;
}

Bytes protected_pdf(const Bytes& pdf, const std::string& password) {
  auto locked = protect::protect(pdf, SecretString(password), std::nullopt);
  EXPECT_TRUE(locked.has_value());
  return locked ? *locked : Bytes{};
}

// What pdfinfo says of the file's encryption.
bool encrypted(const Bytes& pdf) {
  const std::string out = pdfinfo(pdf).output;
  const std::size_t at = out.find("Encrypted:");
  EXPECT_NE(at, std::string::npos) << out;
  if (at == std::string::npos) return true;
  const std::string line = out.substr(at, out.find('\n', at) - at);
  return line.find("yes") != std::string::npos;
}

Snapshot shared(Bytes b) {
  return std::make_shared<const Bytes>(std::move(b));
}

// Answers the dialog that shows next.
void answer(const char* response) {
  AdwMessageDialog* dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  adw_message_dialog_response(dialog, response);
  settle();
}

TEST_F(TabTest, TreeStartsInItsStatesAndTogglesOwnTheirModes) {
  ViewPtr v = open(simple_pdf(3));
  ASSERT_TRUE(v);
  // The sidebar is shown, every other mode off, the status written.
  EXPECT_TRUE(active(v->tools_toggle));
  EXPECT_TRUE(adw_flap_get_reveal_flap(ADW_FLAP(v->split_view)));
  EXPECT_EQ(adw_flap_get_fold_policy(ADW_FLAP(v->split_view)), ADW_FLAP_FOLD_POLICY_NEVER);
  EXPECT_EQ(adw_flap_get_flap_position(ADW_FLAP(v->split_view)), GTK_PACK_END);
  EXPECT_FALSE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(v->search_bar)));
  EXPECT_FALSE(gtk_revealer_get_reveal_child(GTK_REVEALER(v->annot_revealer)));
  EXPECT_FALSE(gtk_widget_get_visible(v->reading_exit));
  EXPECT_FALSE(active(v->annotate_toggle));
  EXPECT_FALSE(active(v->reading_toggle));
  EXPECT_EQ(page_label(), "1 of 3");
  EXPECT_EQ(zoom_label(), std::to_string(static_cast<int>(zoom() * 100 + 0.5)) + "%");

  // The tools toggle and the flap follow each other.
  adw_flap_set_reveal_flap(ADW_FLAP(v->split_view), FALSE);
  EXPECT_FALSE(active(v->tools_toggle));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->tools_toggle), TRUE);
  EXPECT_TRUE(adw_flap_get_reveal_flap(ADW_FLAP(v->split_view)));

  // The search bar's close releases its toggle; the toggle opens the bar.
  GtkWidget* search_toggle = button_with_tooltip(v->toolbar, "Find…");
  ASSERT_NE(search_toggle, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(search_toggle), TRUE);
  EXPECT_TRUE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(v->search_bar)));
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(v->search_bar), FALSE);
  EXPECT_FALSE(active(search_toggle));

  // Done releases the annotate toggle; pressed again it changes nothing.
  GtkWidget* done = button_with_tooltip(gtk_revealer_get_child(GTK_REVEALER(v->annot_revealer)),
                                        "Exit annotation mode");
  ASSERT_NE(done, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->annotate_toggle), TRUE);
  EXPECT_TRUE(v->annotation_mode.active);
  g_signal_emit_by_name(done, "clicked");
  EXPECT_FALSE(active(v->annotate_toggle));
  EXPECT_FALSE(v->annotation_mode.active);
  g_signal_emit_by_name(done, "clicked");
  EXPECT_FALSE(active(v->annotate_toggle));

  // The tool and swatch groups start on their first toggle and keep one on.
  std::vector<GtkWidget*> toggles;
  collect_widgets(gtk_revealer_get_child(GTK_REVEALER(v->annot_revealer)), GTK_TYPE_TOGGLE_BUTTON,
                  toggles);
  ASSERT_EQ(toggles.size(), 11u);
  EXPECT_TRUE(active(toggles[0]));
  EXPECT_TRUE(active(toggles[6]));
  EXPECT_TRUE(
      gtk_widget_has_css_class(gtk_button_get_child(GTK_BUTTON(toggles[10])), "zv-swatch-red"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggles[4]), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggles[9]), TRUE);
  EXPECT_FALSE(active(toggles[0]));
  EXPECT_FALSE(active(toggles[6]));
  EXPECT_EQ(v->annotation_mode.tool, 4);
  EXPECT_EQ(v->annotation_mode.colour, 3);

  // The canvas's menu offers the toolkit's own "Copy".
  std::vector<GtkWidget*> menus;
  collect_widgets(v->canvas, GTK_TYPE_POPOVER_MENU, menus);
  ASSERT_EQ(menus.size(), 1u);
  GMenuModel* model = gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(menus[0]));
  GVariant* label = g_menu_model_get_item_attribute_value(model, 0, "label", nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(g_variant_get_string(label, nullptr), "Copy");
  g_variant_unref(label);
  EXPECT_NE(v->rail_menu, nullptr);
}

TEST_F(TabTest, RightClickOpensTheCopyMenuAtThePointer) {
  ViewPtr v = open(simple_pdf(2));
  ASSERT_TRUE(v);
  std::vector<GtkWidget*> menus;
  collect_widgets(v->canvas, GTK_TYPE_POPOVER_MENU, menus);
  ASSERT_EQ(menus.size(), 1u);
  const auto [x, y] = screen_point(v->canvas, 120, 80);
  xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(menus[0]); }));
  GdkRectangle at{};
  ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(menus[0]), &at));
  EXPECT_NEAR(at.x, 120, 1);
  EXPECT_NEAR(at.y, 80, 1);
  EXPECT_EQ(at.width, 1);
  gtk_popover_popdown(GTK_POPOVER(menus[0]));
}

TEST_F(TabTest, ZoomMenuSendsItsPercentagesAndTheLadderHasEdges) {
  ViewPtr v = open(simple_pdf(2));
  ASSERT_TRUE(v);
  activate("zoom-to", g_variant_new_uint32(400));
  EXPECT_DOUBLE_EQ(zoom(), 4.0);
  EXPECT_EQ(zoom_label(), "400%");
  activate("zoom-to", g_variant_new_uint32(0));
  EXPECT_DOUBLE_EQ(zoom(), 0.1);

  struct Step {
    double from;
    const char* action;
    double to;
  };
  const Step steps[] = {
      {1.0, "zoom-in", 1.25}, {0.9995, "zoom-in", 1.25}, {1.0, "zoom-out", 0.9},
      {6.0, "zoom-in", 7.5},  {60.0, "zoom-in", 64.0},   {64.0, "zoom-in", 64.0},
      {6.1, "zoom-out", 6.0}, {0.25, "zoom-out", 0.2},   {0.11, "zoom-out", 0.1},
      {0.1, "zoom-in", 0.25}, {3.3, "zoom-actual", 1.0},
  };
  for (const Step& s : steps) {
    canvas::set_zoom(v->canvas, std::nullopt, s.from);
    activate(s.action);
    EXPECT_NEAR(zoom(), s.to, 1e-12) << s.action << " from " << s.from;
  }
  EXPECT_EQ(zoom_label(), "100%");

  // The menu's second section sends exactly these.
  GMenuModel* menu = gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(v->zoom_button));
  GMenuModel* percents = g_menu_model_get_item_link(menu, 1, G_MENU_LINK_SECTION);
  ASSERT_NE(percents, nullptr);
  std::vector<std::uint32_t> sent;
  for (int i = 0; i < g_menu_model_get_n_items(percents); ++i) {
    GVariant* t = g_menu_model_get_item_attribute_value(percents, i, "target", nullptr);
    ASSERT_NE(t, nullptr);
    sent.push_back(g_variant_get_uint32(t));
    g_variant_unref(t);
  }
  g_object_unref(percents);
  EXPECT_EQ(sent, (std::vector<std::uint32_t>{50, 75, 100, 125, 150, 200, 400}));
}

TEST_F(TabTest, ModeAndCoverFollowTheirStates) {
  ViewPtr v = open(simple_pdf(4));
  ASSERT_TRUE(v);
  activate("mode", g_variant_new_string("two-up"));
  EXPECT_EQ(state().mode, layout::ViewMode::TwoUp);
  // An unknown name changes neither the state nor the layout.
  activate("mode", g_variant_new_string("three-up"));
  GVariant* s = g_action_group_get_action_state(actions(), "mode");
  EXPECT_STREQ(g_variant_get_string(s, nullptr), "two-up");
  g_variant_unref(s);
  EXPECT_EQ(state().mode, layout::ViewMode::TwoUp);
  // Cover twice comes back to the first layout.
  const std::size_t rects = state().layout.rects.size();
  activate("cover");
  EXPECT_TRUE(state().cover);
  activate("cover");
  EXPECT_FALSE(state().cover);
  EXPECT_EQ(state().layout.rects.size(), rects);
}

TEST_F(TabTest, ActionsOfAClosedTabDoNothing) {
  ViewPtr v = open(simple_pdf(2));
  ASSERT_TRUE(v);
  GActionGroup* group = G_ACTION_GROUP(g_object_ref(v->actions));
  GtkWidget* canvas_widget = GTK_WIDGET(g_object_ref(v->canvas));
  const double before = zoom();
  g_action_group_activate_action(win()->window ? G_ACTION_GROUP(win()->window) : nullptr,
                                 "close-tab", nullptr);
  ASSERT_TRUE(pump_until([&] { return v->shut_down; }));
  g_action_group_activate_action(group, "zoom-in", nullptr);
  g_action_group_activate_action(group, "zoom-to", g_variant_new_uint32(300));
  g_action_group_activate_action(group, "go-to-page", nullptr);
  settle();
  EXPECT_DOUBLE_EQ(canvas::state(canvas_widget).zoom, before);
  EXPECT_EQ(showing_dialog(), nullptr);
  // Once the view itself is gone too.
  view_.reset();
  v.reset();
  settle();
  g_action_group_activate_action(group, "next-page", nullptr);
  g_object_unref(group);
  g_object_unref(canvas_widget);
}

// ---- reloads ----------------------------------------------------------------

TEST_F(TabTest, InputWithoutPasswordComesAtOnce) {
  ViewPtr v = open(simple_pdf(2));
  ASSERT_TRUE(v);
  const std::uint64_t generation = v->edit_generation;
  auto input = run_task(document::apply_input(v));
  ASSERT_TRUE(input && *input);
  EXPECT_EQ(**input, history::current_bytes(v->history));
  EXPECT_EQ(v->edit_generation, generation);
  EXPECT_EQ(showing_dialog(), nullptr);
}

TEST_F(TabTest, PasswordIsRemovedOnceAndCancelKeepsIt) {
  ViewPtr v = open_protected(protected_pdf(simple_pdf(2), "first"), "first");
  ASSERT_TRUE(v);
  std::optional<std::optional<Snapshot>> got;
  // Cancel: nothing changes.
  start_task(document::apply_input(v), &got);
  answer("cancel");
  ASSERT_TRUE(pump_until([&] { return got.has_value(); }));
  EXPECT_FALSE(got->has_value());
  EXPECT_TRUE(v->password.has_value());
  EXPECT_EQ(v->history.entries.size(), 1u);

  // Inspection reads a decrypted copy without a question and leaves the
  // view as it is.
  got.reset();
  start_task(document::inspection_input(v), &got);
  ASSERT_TRUE(pump_until([&] { return got.has_value(); }));
  EXPECT_EQ(showing_dialog(), nullptr);
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(qpdf_check(***got).status, 0);
  EXPECT_FALSE(encrypted(***got));
  EXPECT_TRUE(v->password.has_value());
  EXPECT_EQ(v->history.entries.size(), 1u);

  // Confirmed: one new undo step, unprotected, no password.
  got.reset();
  const std::uint64_t generation = v->edit_generation;
  start_task(document::apply_input(v), &got);
  answer("remove");
  ASSERT_TRUE(pump_until([&] { return got.has_value(); }));
  ASSERT_TRUE(got->has_value());
  EXPECT_FALSE(v->password.has_value());
  EXPECT_EQ(v->history.entries.size(), 2u);
  EXPECT_GT(v->edit_generation, generation);
  EXPECT_EQ(**got, history::current_bytes(v->history));
  EXPECT_FALSE(encrypted(***got));
  EXPECT_FALSE(v->tool_running);

  // The next run asks nothing.
  auto again = run_task(document::apply_input(v));
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(showing_dialog(), nullptr);
  EXPECT_EQ(v->history.entries.size(), 2u);
}

// A file protected only by an owner password opens without a prompt and
// counts as opened with the empty password: reading decrypts a copy with no
// question, a change asks to remove the protection first.
TEST_F(TabTest, OwnerPasswordOnlyCountsAsTheEmptyPassword) {
  const Bytes locked =
      PdfBuilder().pages(2).encrypt(Encryption{.user_password = "", .owner_password = "o"}).build();
  ASSERT_TRUE(encrypted(locked));
  ViewPtr v = open(locked);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->password.has_value());
  std::optional<std::optional<Snapshot>> got;
  start_task(document::inspection_input(v), &got);
  ASSERT_TRUE(pump_until([&] { return got.has_value(); }));
  EXPECT_EQ(showing_dialog(), nullptr);
  ASSERT_TRUE(got->has_value());
  EXPECT_FALSE(encrypted(***got));
  EXPECT_TRUE(encrypted(*history::current_bytes(v->history)));

  for (const char* reply : {"cancel", "remove"}) {
    got.reset();
    start_task(document::apply_input(v), &got);
    answer(reply);
    ASSERT_TRUE(pump_until([&] { return got.has_value(); }));
    EXPECT_EQ(got->has_value(), std::string(reply) == "remove") << reply;
  }
  EXPECT_EQ(v->history.entries.size(), 2u);
  EXPECT_FALSE(encrypted(*history::current_bytes(v->history)));
  EXPECT_EQ(**got, history::current_bytes(v->history));
}

TEST_F(TabTest, ProtectingTwiceKeepsOnePasswordAndUndoFindsTheEarlierOne) {
  const Bytes plain = simple_pdf(2);
  ViewPtr v = open_protected(protected_pdf(plain, "first"), "first");
  ASSERT_TRUE(v);
  // A tool's unprotected result, then the protect tool twice with one
  // password.
  ASSERT_TRUE(run_task(document::reload_with(v, shared(simple_pdf(3)), std::nullopt)).value());
  EXPECT_FALSE(v->password.has_value());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(run_task(document::reload_with(v, shared(protected_pdf(simple_pdf(4), "second")),
                                               SecretString("second")))
                    .value());
  }
  EXPECT_EQ(v->password, SecretString("second"));
  EXPECT_EQ(v->known_passwords,
            (std::vector<SecretString>{SecretString("first"), SecretString("second")}));
  EXPECT_EQ(v->history.entries.size(), 4u);
  EXPECT_EQ(v->opened.page_count, 4u);

  // Undo back to the first entry: no password fails, "first" opens it.
  GActionGroup* w = G_ACTION_GROUP(win()->window);
  for (std::size_t target : {2u, 1u, 0u}) {
    g_action_group_activate_action(w, "undo", nullptr);
    ASSERT_TRUE(pump_until([&] { return v->history.current == target && !v->tool_running; }));
  }
  ASSERT_TRUE(pump_until([&] { return v->opened.page_count == 2; }));
  EXPECT_EQ(v->password, SecretString("first"));
  EXPECT_EQ(showing_dialog(), nullptr);
}

TEST_F(TabTest, DamagedResultLeavesViewAndHistory) {
  ViewPtr v = open(simple_pdf(2));
  ASSERT_TRUE(v);
  const std::uint64_t generation = v->edit_generation;
  std::optional<bool> ok;
  const std::string damaged = "%PDF-1.7 cut short";
  start_task(document::reload_with(v, shared(Bytes(damaged.begin(), damaged.end())), std::nullopt),
             &ok);
  AdwMessageDialog* alert = wait_for_dialog();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(alert)),
            "Couldn’t reload the document after applying the change.");
  adw_message_dialog_response(alert, "close");
  ASSERT_TRUE(pump_until([&] { return ok.has_value(); }));
  EXPECT_FALSE(*ok);
  EXPECT_EQ(v->history.entries.size(), 1u);
  EXPECT_EQ(v->history.current, 0u);
  EXPECT_EQ(v->opened.page_count, 2u);
  EXPECT_EQ(v->edit_generation, generation);
  EXPECT_FALSE(v->tool_running);
}

TEST_F(TabTest, FailedUndoGoesBackToTheShownEntryAndSaveWritesIt) {
  const Bytes first = simple_pdf(1);
  ViewPtr v = open(first, "undo.pdf");
  ASSERT_TRUE(v);
  // An entry the engine refuses, then a good one on top.
  const std::string refused = "not a pdf";
  history::push(v->history, shared(Bytes(refused.begin(), refused.end())));
  const Bytes shown = simple_pdf(3);
  ASSERT_TRUE(run_task(document::reload_with(v, shared(shown), std::nullopt)).value());
  ASSERT_EQ(v->history.current, 2u);

  GActionGroup* w = G_ACTION_GROUP(win()->window);
  g_action_group_activate_action(w, "undo", nullptr);
  AdwMessageDialog* alert = wait_for_dialog();
  ASSERT_NE(alert, nullptr);
  adw_message_dialog_response(alert, "close");
  ASSERT_TRUE(pump_until([&] { return !v->tool_running; }));
  EXPECT_EQ(v->history.current, 2u);
  EXPECT_EQ(*history::current_bytes(v->history), shown);
  EXPECT_EQ(v->opened.page_count, 3u);

  g_action_group_activate_action(w, "save", nullptr);
  ASSERT_TRUE(pump_until([&] { return history::is_saved(v->history); }));
  EXPECT_EQ(read_file_bytes(*v->path), shown);
}

TEST_F(TabTest, UndoWaitsWhileAReloadIsInFlight) {
  ViewPtr v = open(simple_pdf(1));
  ASSERT_TRUE(v);
  ASSERT_TRUE(run_task(document::reload_with(v, shared(simple_pdf(2)), std::nullopt)).value());
  ASSERT_EQ(v->history.current, 1u);

  // The engine is kept busy, so the next reload waits for its reply.
  std::optional<EngineGate> gate(std::in_place, window::engine());
  // A tool run that cleared its own flag before awaiting the reload.
  std::optional<bool> ok;
  start_task(document::reload_with(v, shared(simple_pdf(3)), std::nullopt), &ok);
  settle();
  EXPECT_TRUE(v->tool_running);
  GActionGroup* w = G_ACTION_GROUP(win()->window);
  g_action_group_activate_action(w, "undo", nullptr);
  settle();
  EXPECT_EQ(v->history.current, 1u);

  gate.reset();
  ASSERT_TRUE(pump_until([&] { return ok.has_value(); }));
  EXPECT_TRUE(*ok);
  EXPECT_FALSE(v->tool_running);
  EXPECT_EQ(v->history.entries.size(), 3u);
  EXPECT_EQ(v->history.current, 2u);
  EXPECT_EQ(v->opened.page_count, 3u);

  // Undo's own reload holds the flag too: a second undo meanwhile waits.
  gate.emplace(window::engine());
  g_action_group_activate_action(w, "undo", nullptr);
  EXPECT_TRUE(v->tool_running);
  g_action_group_activate_action(w, "undo", nullptr);
  EXPECT_EQ(v->history.current, 1u);
  gate.reset();
  ASSERT_TRUE(pump_until([&] { return !v->tool_running; }));
  EXPECT_EQ(v->history.current, 1u);
  EXPECT_EQ(v->opened.page_count, 2u);
}

// A file the renderer recovers and the core refuses (its last 40 bytes cut):
// the tab says so once when it opens and keeps its changes off, while
// reading, search, copy, printing and saving a copy still work.
TEST_F(TabTest, AFileTheCoreCannotLoadIsReadButNotChanged) {
  const Bytes sound = simple_pdf(3);
  const Bytes cut(sound.begin(), sound.end() - 40);
  ViewPtr v = open(cut, "cut.pdf");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->opened.page_count, 3u);
  const std::string said = document::read_only_text(CoreErrorKind::Parse);
  auto times_said = [&] {
    const auto& shown = zv::testing::toasts_shown();
    return std::count(shown.begin(), shown.end(), said);
  };
  ASSERT_TRUE(pump_until([&] { return times_said() == 1; }));
  EXPECT_FALSE(document::editable(*v));

  // Annotating, page deletion, extraction and moves are off.
  EXPECT_FALSE(gtk_widget_get_sensitive(v->annotate_toggle));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->annotate_toggle), TRUE);
  settle();
  EXPECT_FALSE(active(v->annotate_toggle));
  EXPECT_FALSE(v->annotation_mode.active);
  document::select_pages(*v, std::vector<std::uint32_t>{1});
  settle();
  for (const char* name :
       {"delete-pages", "extract-pages", "move-up", "move-down", "move-start", "move-end"}) {
    EXPECT_FALSE(enabled(name)) << name;
  }
  // The rail's Delete key and a drop ask nothing and move nothing.
  document::delete_selected_pages(v);
  document::move_selected_pages(v, document::MoveDirection::Start);
  settle();
  EXPECT_EQ(showing_dialog(), nullptr);
  // A change asked of it anyway (an edit, a tool run) says why, and no run
  // starts.
  const std::uint64_t runs = zv::testing::seam::changes_started();
  annot::submit_edits(v, {annotate::AddNote{"x", 1, 10, 10, {1, 1, 0}}}, "added");
  ASSERT_TRUE(pump_until([&] { return times_said() == 2; }));
  EXPECT_EQ(zv::testing::seam::changes_started(), runs);
  EXPECT_EQ(v->history.entries.size(), 1u);

  // Reading still works: paging, search, copy, printing, saving a copy.
  EXPECT_TRUE(enabled("next-page"));
  EXPECT_TRUE(enabled("find"));
  EXPECT_TRUE(enabled("copy"));
  gtk_editable_set_text(GTK_EDITABLE(v->search_entry), "Page");
  ASSERT_TRUE(pump_until([&] { return v->search.results.finished; }));
  EXPECT_EQ(v->search.results.matches.size(), 3u);
  const std::filesystem::path printed = dir_.path() / "printed.pdf";
  EXPECT_EQ(run_task(document::print_document(v, printed)), GTK_PRINT_OPERATION_RESULT_APPLY);
  EXPECT_EQ(pdfinfo_pages(read_file_bytes(printed)), 3);
  zv::testing::set_save_path_chooser([&](ViewPtr, std::string) {
    return [](std::filesystem::path p) -> task::Task<std::optional<std::filesystem::path>> {
      co_return p;
    }(dir_.path() / "copy.pdf");
  });
  EXPECT_EQ(run_task(document::save_as(v)), true);
  zv::testing::set_save_path_chooser({});
  EXPECT_EQ(read_file_bytes(dir_.path() / "copy.pdf"), cut);
  // Said once when the tab opened, once for the refused change: no more.
  EXPECT_EQ(times_said(), 2);
}

// Frames the window's clock has painted since the counter was made.
class PaintedFrames {
 public:
  explicit PaintedFrames(GtkWidget* widget)
      : clock_(GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(widget)))),
        handler_(g_signal_connect(
            clock_, "after-paint",
            G_CALLBACK(+[](GdkFrameClock*, gpointer n) { ++*static_cast<int*>(n); }), &count_)) {}
  ~PaintedFrames() {
    g_signal_handler_disconnect(clock_, handler_);
    g_object_unref(clock_);
  }
  PaintedFrames(const PaintedFrames&) = delete;
  PaintedFrames& operator=(const PaintedFrames&) = delete;
  // Waits for n more frames, asking for them.
  bool wait(GtkWidget* widget, int n) {
    const int until = count_ + n;
    return pump_until([&] {
      gtk_widget_queue_draw(widget);
      return count_ >= until;
    });
  }

 private:
  GdkFrameClock* clock_;
  int count_ = 0;
  gulong handler_;
};

// How many pixels of the widget, drawn as the window draws it now, have the
// colour.
int pixels_of_colour(GtkWidget* widget, const GdkRGBA& colour) {
  const int w = gtk_widget_get_width(widget);
  const int h = gtk_widget_get_height(widget);
  if (w <= 0 || h <= 0) return 0;
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, w, h);
  g_object_unref(paintable);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node == nullptr) return 0;
  const graphene_rect_t area =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
  GdkTexture* texture = gsk_renderer_render_texture(
      gtk_native_get_renderer(gtk_widget_get_native(widget)), node, &area);
  gsk_render_node_unref(node);
  std::vector<guchar> data(static_cast<std::size_t>(w) * h * 4);
  gdk_texture_download(texture, data.data(), static_cast<gsize>(w) * 4);
  g_object_unref(texture);
  const auto channel = [](float c) { return static_cast<int>(std::lround(c * 255.0F)); };
  int n = 0;
  for (std::size_t i = 0; i + 3 < data.size(); i += 4) {
    // BGRA in memory
    if (std::abs(data[i + 2] - channel(colour.red)) <= 2 &&
        std::abs(data[i + 1] - channel(colour.green)) <= 2 &&
        std::abs(data[i] - channel(colour.blue)) <= 2 && data[i + 3] == 255) {
      ++n;
    }
  }
  return n;
}

// The tab switched to and the tools sidebar used in the same turn of the
// main loop, after the window changed size while the other tab showed: the
// window's content below the tab bar is laid out and drawn, without the
// toolkit drawing a part it has not allocated.
TEST_F(TabTest, SwitchingTabsWhileTheSidebarIsUsedLeavesTheTabDrawn) {
  const ViewPtr first = open(simple_pdf(2), "first.pdf");
  const ViewPtr second = open(simple_pdf(2), "second.pdf");
  ASSERT_TRUE(first && second);
  const window::AppWindow w = win();
  GtkWidget* window = GTK_WIDGET(w->window);
  GtkWidget* content = GTK_WIDGET(w->stack);
  PaintedFrames frames(window);
  const GdkRGBA page = {1, 1, 1, 1};

  struct Case {
    const char* what;
    std::function<void(const ViewPtr& shown, const ViewPtr& left)> act;
  };
  const std::vector<Case> cases = {
      {"a tool started in the tab shown",
       [](const ViewPtr& shown, const ViewPtr&) { shown->show_tool_hook(shown, "rotate"); }},
      {"a search typed in the tab shown",
       [](const ViewPtr& shown, const ViewPtr&) {
         gtk_editable_set_text(GTK_EDITABLE(shown->tools_panel->search_entry), "rot");
       }},
      {"a search typed in the tab left",
       [](const ViewPtr&, const ViewPtr& left) {
         gtk_editable_set_text(GTK_EDITABLE(left->tools_panel->search_entry), "page");
       }},
      {"the sidebar hidden in the tab shown",
       [](const ViewPtr& shown, const ViewPtr&) {
         gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(shown->tools_toggle), FALSE);
       }},
  };
  int grow = 0;
  for (const Case& c : cases) {
    for (const bool to_second : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (to_second ? ", to the second tab" : ", to the first"));
      const ViewPtr& shown = to_second ? second : first;
      const ViewPtr& left = to_second ? first : second;
      adw_tab_view_set_selected_page(w->tab_view, adw_tab_view_get_page(w->tab_view, left->root));
      ASSERT_TRUE(frames.wait(window, 2));
      // The window grows while the tab about to show is hidden.
      const int before = gtk_widget_get_width(left->root);
      grow += 30;
      gtk_window_set_default_size(GTK_WINDOW(window), 1000 + grow, 760 + grow / 2);
      ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(left->root) != before; }));

      ToolkitWarnings warnings;
      adw_tab_view_set_selected_page(w->tab_view, adw_tab_view_get_page(w->tab_view, shown->root));
      c.act(shown, left);
      ASSERT_TRUE(frames.wait(window, 3));
      EXPECT_TRUE(gtk_widget_get_mapped(shown->root));
      EXPECT_EQ(gtk_widget_get_width(content), gtk_widget_get_width(window));
      EXPECT_EQ(gtk_widget_get_width(shown->root), gtk_widget_get_width(content));
      EXPECT_GT(gtk_widget_get_height(shown->root), 0);
      EXPECT_GT(pixels_of_colour(content, page), 0) << "no page drawn below the tab bar";
      for (const std::string& m : warnings.seen()) {
        EXPECT_EQ(m.find("without a current allocation"), std::string::npos) << m;
      }
    }
  }
}
}  // namespace
}  // namespace zv::testing
