/*
 * Checks the window-free logic of the document view: names and folders from a path, refresh hooks,
 * the stale-result rule, zoom, page stepping, keyboard scrolling and the state of the page
 * actions. Most tests run a table of inputs through one function and print the failing input. Page
 * indexes are zero-based, while go-to values count from one. Zooms are factors, with 1.0 as 100 %,
 * and odd input such as NaN must still give a usable value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "zvlogic/view/actions.h"
#include "zvlogic/view/document.h"
#include "zvlogic/view/navigation.h"

namespace zv::document {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using layout::PageSize;
using layout::ViewMode;
using Path = std::filesystem::path;

// The suffix matches in any letter case and is removed once, so notes.pdf.pdf becomes notes.pdf. A
// name that is nothing but ".pdf" stays whole, since removing the suffix would leave it empty.
TEST(DocumentNames, BaseName) {
  const std::pair<std::string, std::string> cases[] = {
      {"Report.PDF", "Report"}, {"a.pdf", "a"}, {".pdf", ".pdf"}, {"notes.pdf.pdf", "notes.pdf"},
      {"scan", "scan"},         {"x.PdF", "x"}, {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(name_without_pdf_extension(in), want) << in;
}

// A trailing slash or "/." is skipped to reach the last real component, where std::filesystem's
// filename() would give an empty path or ".". Paths with no usable name, such as "/" or one ending
// in "..", fall back to "PDF". An invalid byte becomes U+FFFD.
TEST(DocumentNames, DefaultDisplayName) {
  const std::pair<std::optional<Path>, std::string> cases[] = {
      {std::nullopt, "PDF"},
      {Path("/home/a/Report.pdf"), "Report.pdf"},
      {Path("Report.pdf"), "Report.pdf"},
      {Path("/"), "PDF"},
      {Path(""), "PDF"},
      {Path("/home/a/.."), "PDF"},
      {Path("/home/a/b/"), "b"},
      {Path("/home/a/b/."), "b"},
      {Path("/tmp/caf\xC3\xA9.pdf"), "caf\xC3\xA9.pdf"},
      {Path("/tmp/bad\xFF.pdf"), "bad\xEF\xBF\xBD.pdf"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(default_display_name(in), want) << (in ? in->string() : "none");
  }
}

// An empty path and no path are different answers: a bare Report.pdf has the folder "", while "/"
// and "" have none.
TEST(DocumentNames, DocumentDir) {
  const std::pair<std::optional<Path>, std::optional<Path>> cases[] = {
      {std::nullopt, std::nullopt},
      {Path("/home/a/Report.pdf"), Path("/home/a")},
      {Path("/Report.pdf"), Path("/")},
      {Path("Report.pdf"), Path("")},
      {Path("docs/Report.pdf"), Path("docs")},
      {Path("/"), std::nullopt},
      {Path(""), std::nullopt},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(folder_of(in), want) << (in ? in->string() : "none");
  }
}

// A hook stays registered while it returns true and is dropped once it returns false. Hooks may
// add to the same vector while they run, and push_back can reallocate it, so the runner can't rely
// on references or iterators into it across a call.
TEST(DocumentHooks, RegistrationDuringARunWaitsForTheNext) {
  std::vector<RefreshHook> hooks;
  std::vector<std::string> calls;
  int gone_calls = 0;
  hooks.push_back([&] {
    calls.push_back("a");
    // This also holds in the second run, because calls is cleared in between. A second "late" hook
    // is then registered, and its absence from that run's list shows again that new hooks wait.
    if (calls.size() == 1) {
      hooks.push_back([&] {
        calls.push_back("late");
        return true;
      });
    }
    return true;
  });
  hooks.push_back([&] {
    ++gone_calls;
    return false;  // its widget is gone
  });
  hooks.push_back([&] {
    calls.push_back("c");
    return true;
  });

  run_refresh_hooks(hooks);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(hooks.size(), 3u);  // a, c, late

  calls.clear();
  run_refresh_hooks(hooks);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c", "late"}));
  EXPECT_EQ(gone_calls, 1);
}

// The first number is the generation recorded at the start, the second the one found now. Without
// the flag they must be equal. With it the count must have risen by exactly one, so 4 to 5 passes
// while 4 to 4 and 4 to 6 fail.
TEST(DocumentGeneration, StaleRule) {
  EXPECT_TRUE(generation_current(4, 4, false));
  EXPECT_FALSE(generation_current(4, 5, false));  // a tool result landed
  EXPECT_TRUE(generation_current(4, 5, true));    // the password removal's own reload
  EXPECT_FALSE(generation_current(4, 6, true));
  EXPECT_FALSE(generation_current(4, 4, true));
}

TEST(Navigation, ZoomLadder) {
  struct Case {
    double from, in, out;
  };
  // Between 0.25 and 6 a step goes to the neighbouring rung. Beyond them, steps away from the
  // ladder scale by 1.25 and are held to 0.1 and 64: 6 goes to 7.5, 60 to 64 rather than 75, 0.2
  // to 0.16. Steps back land on the nearest end rung, so 60 drops to 6 and 0.11 rises to 0.25. A
  // zoom very close to a rung counts as on it: from 6.006 the step down is 4, from 6.01 it is 6.
  const Case cases[] = {
      {1.0, 1.25, 0.9},     {0.9995, 1.25, 0.9}, {1.0005, 1.25, 0.9}, {6.0, 7.5, 4.0},
      {6.006, 7.5075, 4.0}, {6.01, 7.5125, 6.0}, {60, 64, 6},         {64, 64, 6},
      {0.25, 0.33, 0.2},    {0.2, 0.25, 0.16},   {0.11, 0.25, 0.1},   {0.1, 0.25, 0.1},
      {kNaN, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(zoom_in_step(c.from), c.in, 1e-12) << c.from;
    EXPECT_NEAR(zoom_out_step(c.from), c.out, 1e-12) << c.from;
  }
}

// Only the sign of a scroll delta matters: 3 divides by 1.1 once, as does 0, and a negative delta
// multiplies by 1.1 up to the limit of 64.
TEST(Navigation, ScrollPinchPercent) {
  EXPECT_DOUBLE_EQ(scroll_zoom(1.0, -1), 1.1);
  EXPECT_DOUBLE_EQ(scroll_zoom(1.0, 3), 1.0 / 1.1);
  EXPECT_DOUBLE_EQ(scroll_zoom(1.0, 0), 1.0 / 1.1);
  EXPECT_DOUBLE_EQ(scroll_zoom(64.0, -5), 64.0);
  EXPECT_DOUBLE_EQ(pinch_zoom(2.0, 1.5), 3.0);
  EXPECT_DOUBLE_EQ(pinch_zoom(2.0, kNaN), 1.0);
  EXPECT_DOUBLE_EQ(zoom_for_percent(0), 0.1);
  EXPECT_DOUBLE_EQ(zoom_for_percent(400), 4.0);
  EXPECT_DOUBLE_EQ(zoom_for_percent(50), 0.5);
  EXPECT_EQ(zoom_percent(0.67), 67u);
  EXPECT_EQ(zoom_percent(64), 6400u);
  EXPECT_EQ(zoom_percent(0.125), 13u);  // halves away from zero
  EXPECT_EQ(zoom_percent(kNaN), 0u);
}

TEST(Navigation, FitsAndFirstZoom) {
  const std::vector<PageSize> letter(3, PageSize{612, 792});
  // Fit width leaves 16 pixels for the scrollbar and 12 on either side.
  EXPECT_DOUBLE_EQ(fitted_zoom(letter, false, ViewMode::Continuous, 0, 1000, 800, false),
                   (1000 - 16 - 24) / 612.0);
  // Fitting the whole page reserves no scrollbar width and takes the smaller ratio. Here the
  // height decides: 776 / 792 is about 0.98, against 976 / 612, about 1.59.
  EXPECT_DOUBLE_EQ(fitted_zoom(letter, false, ViewMode::Continuous, 0, 1000, 800, true),
                   std::min((1000 - 24) / 612.0, (800 - 24) / 792.0));
  // A viewport wider than the pages opens at exactly 100 %.
  EXPECT_EQ(initial_zoom(letter, false, ViewMode::Continuous, 1000), 1.0);
  // A narrow viewport opens at fit width, where 40 is the 16 for the scrollbar plus 12 on both
  // sides: 360 / 612, about 0.59.
  EXPECT_DOUBLE_EQ(initial_zoom(letter, false, ViewMode::Continuous, 400), (400 - 40) / 612.0);
  EXPECT_EQ(initial_zoom({}, false, ViewMode::Continuous, 400), 1.0);
}

TEST(Navigation, StepTargets) {
  struct Case {
    bool cover;
    ViewMode mode;
    std::uint32_t n, c;
    bool forward;
    std::optional<std::uint32_t> want;
  };
  // Two-up targets are the first page of a spread. Without a cover the spreads start at 0, 2, 4,
  // so going back from page 5 (spread 4–5) gives 2. With a cover page 0 stands alone and the next
  // spread starts at 1. An empty document has no target, nor does the last page at the top of the
  // 32-bit range.
  const Case cases[] = {
      {false, ViewMode::Single, 10, 3, true, 4},
      {false, ViewMode::Continuous, 10, 9, true, std::nullopt},
      {false, ViewMode::Single, 10, 0, false, std::nullopt},
      {false, ViewMode::TwoUp, 10, 0, true, 2},
      {true, ViewMode::TwoUp, 10, 0, true, 1},
      {false, ViewMode::TwoUp, 10, 8, true, std::nullopt},  // last spread of two
      {false, ViewMode::TwoUpContinuous, 10, 5, false, 2},
      {false, ViewMode::Single, 0, 0, true, std::nullopt},
      {false, ViewMode::Single, 4294967295u, 4294967294u, true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step_target(c.cover, c.mode, c.n, c.c, c.forward), c.want)
        << int(c.mode) << " " << c.c << " " << c.forward;
  }
}

TEST(Navigation, PageKeys) {
  EXPECT_EQ(page_key(ViewMode::Single, 0xff53), PageKey::Forward);     // Right
  EXPECT_EQ(page_key(ViewMode::TwoUp, 0x020), PageKey::Forward);       // space
  EXPECT_EQ(page_key(ViewMode::Single, 0xff56), PageKey::Forward);     // Page_Down
  EXPECT_EQ(page_key(ViewMode::Single, 0xff08), PageKey::Back);        // BackSpace
  EXPECT_EQ(page_key(ViewMode::TwoUp, 0xff55), PageKey::Back);         // Page_Up
  EXPECT_EQ(page_key(ViewMode::Single, 0xff51), PageKey::Back);        // Left
  EXPECT_EQ(page_key(ViewMode::Single, 0xff54), PageKey::NotHandled);  // Down
  EXPECT_EQ(page_key(ViewMode::Continuous, 0xff53), PageKey::NotHandled);
  EXPECT_EQ(page_key(ViewMode::TwoUpContinuous, 0x020), PageKey::NotHandled);
}

TEST(Navigation, KeyScrollGoals) {
  // 1000 pixels of content in a 300-pixel viewport: values 0 … 700.
  const ScrollRange range{0, 1000, 300, 30, 270};
  struct Case {
    KeyScroll kind;
    double from, want;
  };
  // The furthest value is 1000 − 300 = 700, so a page forward from 540 stops there instead of at
  // 810. A start beyond the range is held to it as well.
  const Case cases[] = {
      {KeyScroll::PageForward, 0, 270},
      {KeyScroll::PageForward, 270, 540},
      {KeyScroll::PageForward, 540, 700},  // held to the end
      {KeyScroll::PageBack, 100, 0},
      {KeyScroll::StepForward, 10, 40},
      {KeyScroll::StepBack, 40, 10},
      {KeyScroll::Start, 650, 0},
      {KeyScroll::End, 20, 700},
      {KeyScroll::PageForward, kNaN, 270},  // not a value: from the top
      {KeyScroll::PageForward, 5000, 700},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(key_scroll_goal(c.kind, c.from, range), c.want)
        << static_cast<int>(c.kind) << " from " << c.from;
  }
  // Content smaller than the viewport goes nowhere.
  EXPECT_DOUBLE_EQ(key_scroll_goal(KeyScroll::End, 0, {0, 200, 300, 20, 180}), 0);
}

TEST(Navigation, KeyScrollGlide) {
  struct Case {
    std::int64_t elapsed;
    double want;
  };
  // Ease-out cubic from 100 to 400: 1 − (1 − t)³ of the way.
  const Case cases[] = {
      {-5, 100},
      {0, 100},
      {kKeyScrollMicros / 2, 100 + 300 * 0.875},
      {kKeyScrollMicros, 400},
      {kKeyScrollMicros * 3, 400},
  };
  // Elapsed times outside the glide are held to its ends. The halfway case gives 1 − 0.5³ = 0.875,
  // and it is exact only while kKeyScrollMicros is even, since the division is an integer one.
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(key_scroll_position(100, 400, c.elapsed), c.want) << c.elapsed;
  }
  EXPECT_LT(key_scroll_position(400, 100, kKeyScrollMicros / 4), 400);
}

// The typed number is truncated, held to the valid range and then made zero-based: 7.9 becomes 7,
// then index 6. The largest result is 4294967294, so a huge number can't wrap around.
TEST(Navigation, GoTo) {
  EXPECT_EQ(go_to_target(0), 0u);
  EXPECT_EQ(go_to_target(1), 0u);
  EXPECT_EQ(go_to_target(7.9), 6u);
  EXPECT_EQ(go_to_target(-3), 0u);
  EXPECT_EQ(go_to_target(kNaN), 0u);
  EXPECT_EQ(go_to_target(1e12), 4294967294u);
  const GoToBounds b = go_to_bounds(10, 4);
  EXPECT_EQ(b.value, 5);
  EXPECT_EQ(b.upper, 10);
  EXPECT_EQ(go_to_bounds(0, 0).upper, 1);
}

TEST(Navigation, PageActionStates) {
  struct Case {
    std::uint32_t current, n;
    std::vector<std::uint32_t> selected;
    PageActionStates want;
    bool editable = true;
  };
  // Moves up need page 0 outside the selection, and moves down need the last page outside it, so
  // {0, 9} of 10 blocks all four. Deleting must leave at least one page, while extracting every
  // page is allowed.
  const Case cases[] = {
      // previous, next, delete, extract, up, start, down, end
      {0, 10, {}, {false, true, false, false, false, false, false, false}},
      {9, 10, {0, 9}, {true, false, true, true, false, false, false, false}},
      {4, 10, {3, 4}, {true, true, true, true, true, true, true, true}},
      {4,
       10,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {true, true, false, true, false, false, false, false}},
      {0, 1, {0}, {false, false, false, true, false, false, false, false}},
      {0, 0, {}, {false, false, false, false, false, false, false, false}},
      // A document the core cannot load still pages, but changes nothing.
      {4, 10, {3, 4}, {true, true, false, false, false, false, false, false}, false},
  };
  for (const Case& c : cases) {
    const PageActionStates s = page_action_states(c.current, c.n, c.selected, c.editable);
    // Both sides go through action_states, so a mismatch is reported under the action's name.
    const auto got = action_states(s);
    const auto want = action_states(c.want);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].enabled, want[i].enabled)
          << got[i].name << " current " << c.current << " n " << c.n;
    }
  }
  EXPECT_EQ(action_states({})[0].name, "previous-page");
  EXPECT_EQ(action_states({})[7].name, "move-end");
}

// Every shortcut names an action of the group; names are unique.
TEST(DocActions, ShortcutsNameActionsOfTheGroup) {
  // The set drops duplicates, so equal sizes mean that the names are unique. The three names added
  // next must be new too, and adding or removing an action changes the 24.
  std::set<std::string_view> names(kViewActions.begin(), kViewActions.end());
  EXPECT_EQ(names.size(), kViewActions.size());
  names.insert({kZoomToAction, kModeAction, kCoverAction});
  EXPECT_EQ(names.size(), 24u);
  for (const Shortcut& s : kShortcuts) {
    // This has to stop the test, because substr(4) below throws on a name shorter than the prefix.
    ASSERT_TRUE(s.action.starts_with("doc.")) << s.action;
    EXPECT_TRUE(names.contains(s.action.substr(4))) << s.action;
  }
  EXPECT_TRUE(layout::view_mode_from_state(kInitialMode));
  // No state yet counts as cover off, so the first toggle turns it on.
  EXPECT_TRUE(toggled_cover(std::nullopt));
  EXPECT_FALSE(toggled_cover(true));
  EXPECT_TRUE(toggled_cover(toggled_cover(true)));
}

}  // namespace
}  // namespace zv::document
