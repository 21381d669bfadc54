/*
 * Checks the tools sidebar's rules without building a window: which tools each category lists,
 * what a search leaves visible, how wide the bar is and how it scrolls. Typed text first goes
 * through search_query, and the trimmed, folded result feeds both tool_matches_query and
 * search_view. The scrolling tests use plain numbers for a scroller's value, page and range. One
 * test replaces the merge tool's title in the process-wide texts and nothing here puts it back, so
 * a later test that relies on that title would see the replacement.
 */
#include "zvlogic/view/tools/sidebar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zvlogic/i18n.h"

namespace zv::tools_panel {
namespace {

using Ids = std::vector<std::string_view>;

// English is in effect: nothing in this binary chooses another language.
TEST(ToolsSidebar, CategoriesKeepHomeOrderWithImageConvertLastInConvert) {
  const auto categories = sidebar_categories();
  EXPECT_EQ(categories[0].ids,
            (Ids{"merge", "split", "split-by-size", "reorder", "bookmarks", "compress", "n-up"}));
  EXPECT_EQ(categories[1].ids,
            (Ids{"images-to-pdf", "pdf-to-images", "extract-text", "image-convert"}));
  EXPECT_EQ(categories[2].category, catalog::ToolCategory::Edit);
  EXPECT_EQ(categories[3].category, catalog::ToolCategory::Secure);
  std::size_t rows = 0;
  for (const auto& c : categories) {
    rows += c.ids.size();
    if (c.category != catalog::ToolCategory::Convert) {
      // The search-only tool belongs to Convert alone; elsewhere it would also upset the row total
      // below.
      EXPECT_EQ(std::count(c.ids.begin(), c.ids.end(), kSearchOnlyTool), 0);
    }
  }
  // With the lists' lengths adding up to the catalog's size, a newly added tool that no category
  // lists makes this fail.
  EXPECT_EQ(rows, catalog::TOOLS.size());
}

TEST(ToolsSidebar, QueryIsTrimmedAndFolded) {
  EXPECT_EQ(search_query("  IMAGE\t"), "image");
  // Trimming covers Unicode spaces too, here a no-break space and an em space, and folding drops
  // the accent as well as the capital.
  EXPECT_EQ(search_query("\u00a0Tête\u2003"), "tete");
  EXPECT_EQ(search_query("   "), "");
}

TEST(ToolsSidebar, WhichToolsMatchAQuery) {
  struct Case {
    std::string_view typed;
    std::string_view id;
    bool matches;
  };
  // An empty query and one of blanks behave alike: ordinary tools pass and the search-only one
  // does not. An unknown id passes only while there is no query to compare it with.
  const Case cases[] = {
      {"", "merge", true},
      {"", "image-convert", false},  // listed only while searching
      {"   ", "image-convert", false},
      {"IMAGE", "image-convert", true},
      {"image", "images-to-pdf", true},
      {"Images", "pdf-to-images", true},
      {"image", "merge", false},
      {"zzz", "merge", false},
      {"merge", "no-such-tool", false},
      {"", "no-such-tool", true},  // without a query nothing is filtered
      {"PAGE", "page-numbers", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tool_matches_query(search_query(c.typed), c.id), c.matches)
        << c.typed << " / " << c.id;
  }
}

TEST(ToolsSidebar, WhatASearchShows) {
  struct Case {
    std::string_view typed;
    bool hint;
    bool no_results;
    std::array<CategoryVisibility, 4> categories;
  };
  constexpr CategoryVisibility kBoth{true, true};
  constexpr CategoryVisibility kListOnly{false, true};
  constexpr CategoryVisibility kNone{false, false};
  // The hint shows as long as the query is empty after trimming. A search hides all headings and
  // leaves the lists that hold a match: "IMAGE" keeps just the second category, "pdf" keeps all
  // four.
  const Case cases[] = {
      {"", true, false, {kBoth, kBoth, kBoth, kBoth}},
      {"  ", true, false, {kBoth, kBoth, kBoth, kBoth}},
      {"IMAGE", false, false, {kNone, kListOnly, kNone, kNone}},
      {"zzz", false, true, {kNone, kNone, kNone, kNone}},
      {"pdf", false, false, {kListOnly, kListOnly, kListOnly, kListOnly}},
  };
  for (const Case& c : cases) {
    const SearchView shown = search_view(search_query(c.typed));
    EXPECT_EQ(shown.hint, c.hint) << c.typed;
    EXPECT_EQ(shown.no_results, c.no_results) << c.typed;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(shown.categories[i].heading, c.categories[i].heading) << c.typed << " " << i;
      EXPECT_EQ(shown.categories[i].list, c.categories[i].list) << c.typed << " " << i;
    }
  }
}

// A title with markup characters is matched as the text it is.
TEST(ToolsSidebar, TitleWithMarkupCharactersIsPlainText) {
  i18n::set_text_for_tests("tool.merge.title", "R&D <b>");
  EXPECT_TRUE(tool_matches_query(search_query("&"), "merge"));
  EXPECT_TRUE(tool_matches_query(search_query("r&d <B>"), "merge"));
  // This would match if the title were escaped before the comparison.
  EXPECT_FALSE(tool_matches_query(search_query("&amp;"), "merge"));
}

TEST(ToolsSidebar, WidthFollowsTheTab) {
  // The widths fit 28 % of the tab, cut to whole pixels and held between 280 and 320: 1142 gives
  // 319.76, so 319, and 1300 gives 364, so 320.
  const std::pair<int, int> cases[] = {{0, 280},    {1000, 280}, {1100, 308},
                                       {1142, 319}, {1300, 320}, {4000, 320}};
  for (const auto& [tab, width] : cases) EXPECT_EQ(sidebar_width(tab), width) << tab;
}

// A scroller 100 pixels tall showing 200 to 300 of its content.
TEST(ToolsSidebar, ScrollsAsLittleAsBringsAWidgetIntoView) {
  struct Case {
    const char* what;
    double top;
    double height;
    double value;
  };
  // Going down, the new value is top + height - 100: 380 + 40 - 100 = 320. Going up it is the top
  // itself. A widget taller than the view cannot fit, so its top wins in both directions.
  const Case cases[] = {
      {"already in view", 220, 50, 200},
      {"filling the view exactly", 200, 100, 200},
      {"below: its bottom edge at the bottom", 380, 40, 320},
      {"just below by one pixel", 251, 50, 201},
      {"above: its top edge at the top", 120, 40, 120},
      {"partly above", 190, 40, 190},
      {"taller than the view, below it: its top first", 400, 500, 400},
      {"taller than the view, already reaching into it: its top first", 150, 500, 150},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(in_view_value(200, 100, c.top, c.height), c.value) << c.what;
}

// The follow left a scroller showing 100 pixels at 500; whether it has been
// scrolled by someone else since, or only clamped by its range.
TEST(ToolsSidebar, TellsTheUsersScrollFromTheRangesClamp) {
  struct Case {
    const char* what;
    double now;
    double upper;
    bool elsewhere;
  };
  // The furthest value is upper minus the page: 550 - 100 = 450, so finding 450 there is a clamp,
  // while 200 is someone's scroll. With 80 pixels of content the limit falls to the lower bound,
  // 0.
  const Case cases[] = {
      {"where it was left", 500, 1000, false},
      {"within half a pixel", 500.4, 1000, false},
      {"scrolled down", 715, 1000, true},
      {"scrolled up", 300, 1000, true},
      {"clamped: the content shrank to 550", 450, 550, false},
      {"clamped to the top: the content fits", 0, 80, false},
      {"scrolled after the content shrank", 200, 550, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scrolled_elsewhere(500, c.now, 0, c.upper, 100), c.elsewhere) << c.what;
}

}  // namespace
}  // namespace zv::tools_panel
