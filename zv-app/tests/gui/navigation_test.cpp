// Zoom, page stepping, the go-to dialog and reading mode of a tab, driven
// through its actions and, for shortcuts, keys and the wheel, by real input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tab_support.h"
#include "zvapp/document/navigation.h"
#include "zvapp/document/rail.h"

namespace zv::testing {
namespace {

using document::ViewPtr;

// All pages share one media box with its corner at the origin, so a test picks the width and
// height in points and knows every page is alike.
Bytes pages_of(int count, double width, double height) {
  return PdfBuilder().pages(count, PageShape().media(Box{0, 0, width, height})).build();
}

// Searches depth first and returns the first spin button in tree order, the root itself included,
// or null when the subtree holds none. Callers therefore need no knowledge of how the dialog nests
// its extra child.
GtkSpinButton* spin_in(GtkWidget* root) {
  if (GTK_IS_SPIN_BUTTON(root)) return GTK_SPIN_BUTTON(root);
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_SPIN_BUTTON(c)) return GTK_SPIN_BUTTON(c);
    if (GtkSpinButton* found = spin_in(c)) return found;
  }
  return nullptr;
}

TEST_F(TabTest, FirstZoomFitsTheWidthButNeverPastActualSize) {
  ViewPtr narrow = open(pages_of(2, 200, 300), "narrow.pdf");
  ASSERT_TRUE(narrow);
  // Pages 200 points wide leave room to spare, so the first zoom stops at 1.0 instead of enlarging
  // them to the view's width.
  EXPECT_DOUBLE_EQ(zoom(), 1.0);
  EXPECT_EQ(page(), 0u);
  EXPECT_EQ(zoom_label(), "100%");

  ViewPtr wide = open(pages_of(2, 3000, 1000), "wide.pdf");
  ASSERT_TRUE(wide);
  EXPECT_LT(zoom(), 1.0);
  const canvas::Viewport vp = canvas::viewport(wide->canvas);
  const auto& s = state();
  // The expected zoom is worked out from the tab's own page sizes, cover flag and mode, with 16
  // taken off the viewport's width: a viewport 800 wide gives the pages 784.
  EXPECT_DOUBLE_EQ(zoom(), layout::fit_width_zoom(s.page_sizes, s.cover, s.mode, vp.width - 16));
}

// Page indexes count from 0. Without a cover the five pages pair as 0-1, 2-3 and 4; with one, page
// 0 stands alone and the pairs are 1-2 and 3-4. Stepping lands on the first page of a spread.
TEST_F(TabTest, TwoUpStepsBySpreadWithAndWithoutCover) {
  ViewPtr v = open(simple_pdf(5));
  ASSERT_TRUE(v);
  activate("mode", g_variant_new_string("two-up"));
  ASSERT_EQ(page(), 0u);
  activate("next-page");
  EXPECT_EQ(page(), 2u);
  activate("previous-page");
  EXPECT_EQ(page(), 0u);
  // Switched while page 0 is current, so the next step goes to 1 and the one after it to 3.
  // Without the cover the same step from 0 went to 2.
  activate("cover");
  ASSERT_TRUE(state().cover);
  activate("next-page");
  EXPECT_EQ(page(), 1u);
  activate("next-page");
  EXPECT_EQ(page(), 3u);
  // The last spread (pages 4 and 5): "next-page" stays on and goes nowhere.
  EXPECT_TRUE(enabled("next-page"));
  activate("next-page");
  EXPECT_EQ(page(), 3u);
  // This reaches index 4, the second page of the spread that starts at 3. Only there does
  // "next-page" switch off, so its state follows the page index and not the spread.
  activate("last-page");
  EXPECT_EQ(page(), 4u);
  EXPECT_FALSE(enabled("next-page"));
  activate("first-page");
  EXPECT_EQ(page(), 0u);
  EXPECT_FALSE(enabled("previous-page"));
}

TEST_F(TabTest, RailSelectionSetsThePageActions) {
  ViewPtr v = open(simple_pdf(10));
  ASSERT_TRUE(v);
  struct Case {
    std::vector<std::uint32_t> selected;
    bool remove, extract, up, down;
  };
  // Ten pages have the indexes 0 to 9. Deleting needs a selection that leaves a page behind, while
  // extracting takes any selection that isn't empty. The first two rows hold both the first and
  // the last page and expect no move; page 4 alone can go either way.
  const Case cases[] = {
      {{0, 9}, true, true, false, false},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, true, false, false},
      {{4}, true, true, true, true},
      {{}, false, false, false, false},
  };
  for (const Case& c : cases) {
    document::select_pages(*v, c.selected);
    settle();
    // The selection sizes 2, 10, 1 and 0 all differ, so the size alone tells which row failed.
    SCOPED_TRACE(c.selected.size());
    EXPECT_EQ(enabled("delete-pages"), c.remove);
    EXPECT_EQ(enabled("extract-pages"), c.extract);
    EXPECT_EQ(enabled("move-up"), c.up);
    EXPECT_EQ(enabled("move-start"), c.up);
    EXPECT_EQ(enabled("move-down"), c.down);
    EXPECT_EQ(enabled("move-end"), c.down);
  }
}

TEST_F(TabTest, GoToTakesTypedValuesWithinTheDocument) {
  ViewPtr v = open(simple_pdf(6));
  ASSERT_TRUE(v);
  activate("mode", g_variant_new_string("single"));
  struct Case {
    const char* typed;
    const char* response;
    std::uint32_t page;
  };
  // The rows run in order and build on each other. Typed numbers count from 1 and the expected
  // index from 0: "4" gives 3, "0" is raised to the first page, "99" is lowered to page 6, index
  // 5. Cancelling "2" must then leave that 5 in place.
  const Case cases[] = {{"4", "go", 3}, {"0", "go", 0}, {"99", "go", 5}, {"2", "cancel", 5}};
  for (const Case& c : cases) {
    activate("go-to-page");
    AdwMessageDialog* dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(text_of(adw_message_dialog_get_body(dialog)), "The document has 6 pages.");
    GtkSpinButton* spin = spin_in(adw_message_dialog_get_extra_child(dialog));
    ASSERT_NE(spin, nullptr);
    // Typed, not committed: the answer takes it up.
    gtk_editable_set_text(GTK_EDITABLE(spin), c.typed);
    adw_message_dialog_response(dialog, c.response);
    // The old dialog has to be gone before the next round, or waiting for a dialog could find this
    // one again.
    ASSERT_TRUE(pump_until([] { return showing_dialog() == nullptr; }));
    settle();
    EXPECT_EQ(page(), c.page) << c.typed << " " << c.response;
  }
  EXPECT_EQ(page_label(), "6 of 6");

  // Typed for real and Enter: the default response.
  activate("go-to-page");
  AdwMessageDialog* dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  GtkSpinButton* spin = spin_in(adw_message_dialog_get_extra_child(dialog));
  ASSERT_NE(spin, nullptr);
  // The focus moves into the spin button once it shows.
  ASSERT_TRUE(pump_until([&] {
    // A spin button gives the focus to the text widget inside it, so the test looks for a focus
    // below the button rather than on it.
    GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(GTK_WIDGET(spin)));
    return focus != nullptr && gtk_widget_is_ancestor(focus, GTK_WIDGET(spin));
  }));
  pointer_over(GTK_WIDGET(spin));
  // Selecting everything first makes the 2 replace the number already there instead of being added
  // to it.
  xdotool("key ctrl+a type 2");
  xdotool("key Return");
  ASSERT_TRUE(pump_until([] { return showing_dialog() == nullptr; }));
  settle();
  EXPECT_EQ(page(), 1u);
}

TEST_F(TabTest, ReadingModeRestoresTheSidebarAndStartsAtPageOne) {
  ViewPtr v = open(simple_pdf(25));
  ASSERT_TRUE(v);
  // Sliding the sidebar out and back never asks for an impossible size.
  const ToolkitWarnings warnings;
  // The sidebar slides, so its reveal progress passes through values between 0 and 1. It has
  // settled once the progress reaches the end that the tools toggle asks for, which serves both
  // entering and leaving.
  auto sidebar_settled = [&] {
    return adw_flap_get_reveal_progress(ADW_FLAP(v->split_view)) ==
           (active(v->tools_toggle) ? 1.0 : 0.0);
  };
  // One round starts with the tools sidebar open and one with it closed, because leaving reading
  // mode must bring back whichever state it found.
  for (bool tools_open : {true, false}) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->tools_toggle), tools_open);
    // Index 19 is far from the start, so the later waits for page 0 can't pass without a real
    // jump.
    canvas::scroll_to_page(v->canvas, 19);
    ASSERT_EQ(page(), 19u);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->annotate_toggle), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->reading_toggle), TRUE);
    EXPECT_FALSE(active(v->tools_toggle));
    EXPECT_FALSE(active(v->annotate_toggle));
    EXPECT_FALSE(gtk_widget_get_visible(v->toolbar));
    EXPECT_FALSE(gtk_widget_get_visible(v->rail_box));
    EXPECT_TRUE(gtk_widget_get_visible(v->reading_exit));
    ASSERT_TRUE(pump_until([&] { return page() == 0 && sidebar_settled(); }));
    // The exit button only releases the toggle.
    canvas::scroll_to_page(v->canvas, 19);
    g_signal_emit_by_name(v->reading_exit, "clicked");
    EXPECT_FALSE(active(v->reading_toggle));
    EXPECT_EQ(active(v->tools_toggle), tools_open);
    EXPECT_TRUE(gtk_widget_get_visible(v->toolbar));
    EXPECT_TRUE(gtk_widget_get_visible(v->rail_box));
    EXPECT_FALSE(gtk_widget_get_visible(v->reading_exit));
    ASSERT_TRUE(pump_until([&] { return page() == 0 && sidebar_settled(); }));
  }
  // Comparing with an empty list, rather than testing for emptiness, prints the warnings
  // themselves when the check fails.
  EXPECT_EQ(warnings.seen(), std::vector<std::string>{});
}

// ---- real input ---------------------------------------------------------------

TEST_F(TabTest, ShortcutsZoomAndJump) {
  ViewPtr v = open(simple_pdf(4));
  ASSERT_TRUE(v);
  pointer_over(v->canvas);
  gtk_widget_grab_focus(v->canvas);
  settle();
  struct Key {
    const char* keys;
    double from;
    double to;
  };
  // Each row sets its own starting zoom, so no row depends on the one before. From 1.0 the plus
  // keys go to 1.25 and the minus keys to 0.9; ctrl+0 starts at 2.0 because a start at 1.0 would
  // prove nothing.
  const Key zooms[] = {
      {"ctrl+plus", 1.0, 1.25}, {"ctrl+equal", 1.0, 1.25},      {"ctrl+KP_Add", 1.0, 1.25},
      {"ctrl+minus", 1.0, 0.9}, {"ctrl+KP_Subtract", 1.0, 0.9}, {"ctrl+0", 2.0, 1.0},
  };
  for (const Key& k : zooms) {
    canvas::set_zoom(v->canvas, std::nullopt, k.from);
    xdotool(std::string("key ") + k.keys);
    // The key travels through the display server and arrives later, so the zoom is polled while
    // the main loop runs.
    EXPECT_TRUE(pump_until([&] { return std::abs(zoom() - k.to) < 1e-9; }))
        << k.keys << " gave " << zoom();
  }
  xdotool("key End");
  EXPECT_TRUE(pump_until([&] { return page() == 3; }));
  xdotool("key Home");
  EXPECT_TRUE(pump_until([&] { return page() == 0; }));

  // Find opens the bar with the focus in its entry.
  xdotool("key ctrl+f");
  EXPECT_TRUE(pump_until([&] {
    return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(v->search_bar)) &&
           gtk_widget_is_ancestor(gtk_root_get_focus(gtk_widget_get_root(v->canvas)),
                                  v->search_entry);
  }));
  // Closing the bar and returning the focus to the canvas keeps the next shortcut from being typed
  // into the search entry.
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(v->search_bar), FALSE);
  gtk_widget_grab_focus(v->canvas);
  xdotool("key ctrl+alt+g");
  AdwMessageDialog* go_to = wait_for_dialog();
  ASSERT_NE(go_to, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(go_to)), "Go to Page");
  adw_message_dialog_response(go_to, "cancel");
}

TEST_F(TabTest, ControlWheelZoomsAndAPlainWheelScrolls) {
  ViewPtr v = open(simple_pdf(4));
  ASSERT_TRUE(v);
  canvas::set_zoom(v->canvas, std::nullopt, 1.0);
  pointer_over(v->canvas);
  settle();
  // X reports the wheel as buttons, 4 for up and 5 for down. One notch up takes 1.0 to 1.1, a
  // smaller step than the plus key's 1.25, and one notch down takes it back.
  xdotool("keydown ctrl click 4 keyup ctrl");
  EXPECT_TRUE(pump_until([&] { return std::abs(zoom() - 1.1) < 1e-9; })) << zoom();
  xdotool("keydown ctrl click 5 keyup ctrl");
  EXPECT_TRUE(pump_until([&] { return std::abs(zoom() - 1.0) < 1e-9; })) << zoom();
  // Without Control the scrolled window scrolls and the zoom stays.
  const double before = canvas::viewport(v->canvas).scroll_y;
  xdotool("click 5");
  EXPECT_TRUE(pump_until([&] { return canvas::viewport(v->canvas).scroll_y > before; }));
  EXPECT_DOUBLE_EQ(zoom(), 1.0);
}

TEST_F(TabTest, PageKeysTurnPagesOnlyOutsideTheContinuousModes) {
  ViewPtr v = open(simple_pdf(3));
  ASSERT_TRUE(v);
  pointer_over(v->canvas);
  gtk_widget_grab_focus(v->canvas);
  settle();
  // Continuous: Right is left to the scrolled window.
  xdotool("key Right");
  // Nothing is expected to change, so there is no condition to wait for; the loop is left to
  // settle before the page is checked.
  settle();
  EXPECT_EQ(page(), 0u);
  activate("mode", g_variant_new_string("single"));
  gtk_widget_grab_focus(v->canvas);
  xdotool("key Right");
  EXPECT_TRUE(pump_until([&] { return page() == 1; }));
  xdotool("key space");
  EXPECT_TRUE(pump_until([&] { return page() == 2; }));
  // On the last page Right is taken and changes nothing.
  xdotool("key Right");
  settle();
  EXPECT_EQ(page(), 2u);
  xdotool("key Left");
  EXPECT_TRUE(pump_until([&] { return page() == 1; }));
}

// Page_Down pressed quickly (or held) in a continuous mode: every press goes
// one step from where the previous one was going, so 30 presses 33 ms apart
// end where 30 presses 300 ms apart do.
TEST_F(TabTest, QuickPageDownPressesEachMoveAStep) {
  ViewPtr v = open(pages_of(80, 612, 792));
  ASSERT_TRUE(v);
  pointer_over(v->canvas);
  gtk_widget_grab_focus(v->canvas);
  settle();
  GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(v->canvas));
  auto value = [&] { return gtk_adjustment_get_value(adjustment); };
  struct Run {
    const char* name;
    int delay_ms;
    int batches;  // xdotool calls of 30 / batches presses each
  };
  // Both runs press 30 times: the quick one in a single call, the slow one in three calls of 10,
  // each of which lasts about 3 seconds.
  const Run runs[] = {{"quick", 33, 1}, {"slow", 300, 3}};
  std::vector<std::uint32_t> reached;
  double start_of_runs = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    canvas::scroll_to_page(v->canvas, 0);
    settle();
    const double start = start_of_runs = value();
    // With a page increment of 700 the goal lies 21000 below the start. Were a press to count from
    // where the scrolling had got to, instead of from its target, the quick run would stop short.
    const double goal = start + 30 * gtk_adjustment_get_page_increment(adjustment);
    // The goal must lie above the lowest scroll position, which is the upper bound less the page
    // size. Otherwise both runs could end at the bottom and agree for the wrong reason.
    ASSERT_LT(goal,
              gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment));
    std::string presses = "key --delay " + std::to_string(run.delay_ms);
    for (int i = 0; i < 30 / run.batches; ++i) presses += " Page_Down";
    for (int b = 0; b < run.batches; ++b) ASSERT_TRUE(live_xdotool(presses));
    ASSERT_TRUE(pump_until([&] { return std::abs(value() - goal) < 0.5; }))
        << "stopped at " << value() << " of " << goal;
    reached.push_back(page());
  }
  EXPECT_EQ(reached[0], reached[1]);
  EXPECT_GT(reached[0], 20u);
  // Back up the same way; Control with the arrows steps the same way too.
  ASSERT_TRUE(live_xdotool("key --delay 33 Page_Up Page_Up Page_Up"));
  // The last run ended 30 increments below the start, so three presses of Page_Up leave 27.
  const double back = start_of_runs + gtk_adjustment_get_page_increment(adjustment) * 27;
  EXPECT_TRUE(pump_until([&] { return std::abs(value() - back) < 0.5; })) << value();
  ASSERT_TRUE(live_xdotool("key --delay 33 ctrl+Down ctrl+Down ctrl+Down"));
  const double stepped = back + 3 * gtk_adjustment_get_step_increment(adjustment);
  EXPECT_TRUE(pump_until([&] { return std::abs(value() - stepped) < 0.5; })) << value();
}

}  // namespace
}  // namespace zv::testing
