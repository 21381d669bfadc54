/*
 * Checks the page geometry: how pages are grouped into spreads, which zoom fits them to a viewport
 * and where each page rectangle lands. The groups come first, since both the zoom and the
 * placement work per spread. The expected numbers rest on a margin of 12 around the content and a
 * gap of 12 between pages, neither of which scales with the zoom. Bad sizes, missing pages and
 * page numbers past the end must give usable fallbacks.
 */
#include "zvlogic/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zv::layout {
namespace {

// Stand for broken viewport or page sizes; NaN fails ordered comparisons, so a plain clamp may let
// it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<PageSize> pages(std::uint32_t n, float w = 100, float h = 100) {
  return std::vector<PageSize>(n, PageSize{w, h});
}

TEST(LayoutSpreads, Arrangements) {
  struct Case {
    bool cover;
    ViewMode mode;
    std::uint32_t n;
    std::vector<Spread> want;
  };
  // The cover flag matters only in the two-up modes, where it leaves page 0 alone and shifts the
  // pairs by one: five pages become [0] [1,2] [3,4] instead of [0,1] [2,3] [4].
  const Case cases[] = {
      {false, ViewMode::TwoUp, 5, {{0, 1}, {2, 3}, {4}}},
      {true, ViewMode::TwoUp, 5, {{0}, {1, 2}, {3, 4}}},
      {true, ViewMode::TwoUpContinuous, 4, {{0}, {1, 2}, {3}}},
      {true, ViewMode::TwoUp, 1, {{0}}},
      {false, ViewMode::TwoUpContinuous, 2, {{0, 1}}},
      {true, ViewMode::Single, 3, {{0}, {1}, {2}}},
      {false, ViewMode::Continuous, 2, {{0}, {1}}},
      {true, ViewMode::TwoUp, 0, {}},
      {false, ViewMode::Single, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spreads(c.cover, c.mode, c.n), c.want)
        << "cover " << c.cover << " mode " << int(c.mode) << " n " << c.n;
  }
}

TEST(LayoutSpreads, SpreadOfPageAndNeighbors) {
  // Two-up with cover, 5 pages: [0] [1,2] [3,4].
  EXPECT_EQ(spread_of_page(true, ViewMode::TwoUp, 5, 0), 0u);
  EXPECT_EQ(spread_of_page(true, ViewMode::TwoUp, 5, 2), 1u);
  EXPECT_EQ(spread_of_page(true, ViewMode::TwoUp, 5, 3), 2u);
  EXPECT_EQ(spread_of_page(false, ViewMode::TwoUp, 5, 3), 1u);
  EXPECT_EQ(spread_of_page(false, ViewMode::Continuous, 5, 3), 3u);
  EXPECT_EQ(spread_of_page(true, ViewMode::TwoUp, 5, 99), 0u);
  EXPECT_EQ(spread_of_page(false, ViewMode::Single, 0, 0), 0u);

  // The result is the first page of the neighbouring spread, not the page next to the given one:
  // from page 2 in [1,2], forward gives 3 and back gives 0. At either end there is no neighbour
  // and the result is nullopt.
  EXPECT_EQ(neighbor_spread_page(true, ViewMode::TwoUp, 5, 2, true), 3u);
  EXPECT_EQ(neighbor_spread_page(true, ViewMode::TwoUp, 5, 2, false), 0u);
  EXPECT_EQ(neighbor_spread_page(true, ViewMode::TwoUp, 5, 1, true), 3u);
  EXPECT_EQ(neighbor_spread_page(true, ViewMode::TwoUp, 5, 0, false), std::nullopt);
  EXPECT_EQ(neighbor_spread_page(true, ViewMode::TwoUp, 5, 4, true), std::nullopt);
  EXPECT_EQ(neighbor_spread_page(false, ViewMode::TwoUpContinuous, 4, 3, false), 0u);
  // A page outside every spread counts as spread 0.
  EXPECT_EQ(neighbor_spread_page(true, ViewMode::TwoUp, 5, 99, true), 1u);
  EXPECT_EQ(neighbor_spread_page(true, ViewMode::TwoUp, 5, 99, false), std::nullopt);
  EXPECT_EQ(neighbor_spread_page(false, ViewMode::Single, 0, 0, true), std::nullopt);
}

TEST(LayoutFit, WidthZoom) {
  struct Case {
    std::vector<PageSize> sizes;
    bool cover;
    ViewMode mode;
    double width;
    double want;
  };
  // The fixed space is taken off before dividing: 24 for the two margins, or 36 with the gap of a
  // pair. A width of 30 would give 6 / 600 = 0.01, which is raised to the minimum of 0.1; an
  // unusable width or page size gives 1.0.
  const Case cases[] = {
      {pages(3, 600, 800), false, ViewMode::Continuous, 1000, (1000.0 - 24) / 600},
      {pages(2, 600, 800), false, ViewMode::TwoUp, 1000, (1000.0 - 36) / 1200},
      // The widest spread and the most pages per spread come from different
      // spreads: [0] is 1000 wide, [1,2] has two pages.
      {{{1000, 10}, {300, 10}, {300, 10}}, true, ViewMode::TwoUp, 2000, (2000.0 - 36) / 1000},
      // Clamps: below the minimum (also negative), above the maximum.
      {pages(1, 600), false, ViewMode::Single, 30, 0.1},
      {pages(1, 600), false, ViewMode::Single, 10, 0.1},
      {pages(1, 1), false, ViewMode::Single, 10000, 64},
      // Fallbacks.
      {{}, false, ViewMode::Single, 1000, 1.0},
      {pages(2, 0), false, ViewMode::Single, 1000, 1.0},
      {pages(1, kNaNf), false, ViewMode::Single, 1000, 1.0},
      {pages(1, 600), false, ViewMode::Single, kInf, 1.0},
      {pages(1, 600), false, ViewMode::Single, kNaN, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(fit_width_zoom(c.sizes, c.cover, c.mode, c.width), c.want)
        << "width " << c.width << " pages " << c.sizes.size();
  }
}

TEST(LayoutFit, PageZoom) {
  const std::vector<PageSize> mixed = {{600, 800}, {300, 400}};
  // Height limits: (800 - 24) / 800.
  EXPECT_DOUBLE_EQ(fit_page_zoom(mixed, false, ViewMode::Single, 0, 1000, 800), 776.0 / 800);
  // Width limits.
  EXPECT_DOUBLE_EQ(fit_page_zoom(mixed, false, ViewMode::Single, 0, 500, 2000), 476.0 / 600);
  // A current page past the end is the last page.
  EXPECT_DOUBLE_EQ(fit_page_zoom(mixed, false, ViewMode::Single, 7, 1000, 800), 776.0 / 400);
  // Two-up: the spread's widths add up, its tallest page counts.
  const std::vector<PageSize> pair = {{600, 800}, {600, 1000}};
  // The smaller of the two limits wins: the width gives 964 / 1200, about 0.80, and the height
  // 1976 / 1000. In the next check the height is the tighter one.
  EXPECT_DOUBLE_EQ(fit_page_zoom(pair, false, ViewMode::TwoUp, 1, 1000, 2000), 964.0 / 1200);
  EXPECT_DOUBLE_EQ(fit_page_zoom(pair, false, ViewMode::TwoUp, 0, 5000, 800), 776.0 / 1000);
  // One side that is not a number leaves the other.
  EXPECT_DOUBLE_EQ(fit_page_zoom(mixed, false, ViewMode::Single, 0, 1000, kNaN), 976.0 / 600);
  EXPECT_DOUBLE_EQ(fit_page_zoom(mixed, false, ViewMode::Single, 0, kNaN, 800), 776.0 / 800);
  // Clamps and fallbacks.
  EXPECT_DOUBLE_EQ(fit_page_zoom(mixed, false, ViewMode::Single, 0, 10, 10), 0.1);
  EXPECT_DOUBLE_EQ(fit_page_zoom(pages(1, 1, 1), false, ViewMode::Single, 0, 1e6, 1e6), 64);
  EXPECT_DOUBLE_EQ(fit_page_zoom({}, false, ViewMode::Single, 0, 1000, 800), 1.0);
  // A single bad page side is enough for the fallback of 1.0, unlike a bad viewport side, which is
  // just left out.
  EXPECT_DOUBLE_EQ(fit_page_zoom(pages(1, 600, kNaNf), false, ViewMode::Single, 0, 1000, 800), 1.0);
  EXPECT_DOUBLE_EQ(fit_page_zoom(pages(1, 0, 800), false, ViewMode::Single, 0, 1000, 800), 1.0);
  EXPECT_DOUBLE_EQ(fit_page_zoom(mixed, false, ViewMode::Single, 0, kNaN, kNaN), 1.0);
}

TEST(LayoutPages, NoPages) {
  // Without pages the content is as wide as the viewport but at least 24, the two margins. NaN
  // also ends at 24, and the height is a single margin.
  for (auto [width, want] : {std::pair{500.0, 500.0}, {10.0, 24.0}, {kNaN, 24.0}}) {
    PageLayout l = layout_pages({}, false, ViewMode::Continuous, 0, 1.0, width);
    EXPECT_TRUE(l.rects.empty());
    EXPECT_DOUBLE_EQ(l.content_width, want);
    EXPECT_DOUBLE_EQ(l.content_height, 12);
  }
}

TEST(LayoutPages, ContinuousColumnCentred) {
  const std::vector<PageSize> sizes = {{100, 200}, {50, 100}};
  PageLayout l = layout_pages(sizes, false, ViewMode::Continuous, 0, 2.0, 400);
  // At zoom 2 page 0 is 200 by 400, so x = (400 - 200) / 2 = 100. Page 1 starts at 12 + 400 + 12 =
  // 424, and the content ends at 424 + 200 + 12 = 636.
  const std::vector<PageRect> want = {{100, 12, 200, 400, 0}, {150, 424, 100, 200, 1}};
  EXPECT_EQ(l.rects, want);
  EXPECT_DOUBLE_EQ(l.content_width, 400);
  EXPECT_DOUBLE_EQ(l.content_height, 636);
}

TEST(LayoutPages, TwoUpLonePagesTakeTheirSlots) {
  // Cover, 4 pages: [0] [1,2] [3]; page 0 sits above page 2, page 3 below
  // page 1.
  PageLayout l = layout_pages(pages(4), true, ViewMode::TwoUpContinuous, 0, 1.0, 300);
  // Two slots of 100 and the gap take 212, so the left slot starts at (300 - 212) / 2 = 44 and the
  // right one at 44 + 100 + 12 = 156. Rows are 112 apart.
  const std::vector<PageRect> want = {{156, 12, 100, 100, 0},
                                      {44, 124, 100, 100, 1},
                                      {156, 124, 100, 100, 2},
                                      {44, 236, 100, 100, 3}};
  EXPECT_EQ(l.rects, want);
  EXPECT_DOUBLE_EQ(l.content_width, 300);
  EXPECT_DOUBLE_EQ(l.content_height, 348);

  // No cover, 3 pages: [0,1] [2]; page 2 takes the left slot.
  l = layout_pages(pages(3), false, ViewMode::TwoUpContinuous, 0, 1.0, 300);
  ASSERT_EQ(l.rects.size(), 3u);
  EXPECT_DOUBLE_EQ(l.rects[2].x, 44);
  EXPECT_DOUBLE_EQ(l.rects[2].y, 124);

  // A one-page document is centred, with or without the cover flag.
  for (bool cover : {false, true}) {
    l = layout_pages(pages(1), cover, ViewMode::TwoUp, 0, 1.0, 300);
    ASSERT_EQ(l.rects.size(), 1u);
    // With no second slot to line up with, x is simply (300 - 100) / 2.
    EXPECT_DOUBLE_EQ(l.rects[0].x, 100) << cover;
  }
}

TEST(LayoutPages, SingleSpreadModesShowTheCurrentSpread) {
  // Two-up without cover: page 2 lies in [2,3].
  PageLayout l = layout_pages(pages(5), false, ViewMode::TwoUp, 2, 1.0, 300);
  ASSERT_EQ(l.rects.size(), 2u);
  EXPECT_EQ(l.rects[0].page, 2u);
  EXPECT_EQ(l.rects[1].page, 3u);
  // Only the one visible spread counts towards the height: 12 + 100 + 12.
  EXPECT_DOUBLE_EQ(l.content_height, 124);

  // A current page past the end shows the last page.
  const std::vector<PageSize> sizes = {{100, 100}, {100, 100}, {80, 300}};
  l = layout_pages(sizes, false, ViewMode::Single, 9, 1.0, 300);
  ASSERT_EQ(l.rects.size(), 1u);
  // Page 2 is centred with its own width, (300 - 80) / 2 = 110, and the larger pages that are not
  // shown have no effect.
  EXPECT_EQ(l.rects[0], (PageRect{110, 12, 80, 300, 2}));
  EXPECT_DOUBLE_EQ(l.content_height, 324);
}

TEST(LayoutPages, UnequalHeightsCentreOnTheTallest) {
  const std::vector<PageSize> sizes = {{100, 200}, {100, 100}};
  PageLayout l = layout_pages(sizes, false, ViewMode::TwoUp, 0, 1.0, 236);
  // The shorter page is moved down by half the difference in height: 12 + (200 - 100) / 2 = 62.
  const std::vector<PageRect> want = {{12, 12, 100, 200, 0}, {124, 62, 100, 100, 1}};
  EXPECT_EQ(l.rects, want);
  EXPECT_DOUBLE_EQ(l.content_height, 224);
}

TEST(LayoutPages, WideContentGrowsPastTheViewport) {
  const std::vector<PageSize> sizes = {{300, 100}, {100, 100}};
  PageLayout l = layout_pages(sizes, false, ViewMode::Continuous, 0, 1.0, 100);
  // The widest page plus both margins, 300 + 24, replaces the viewport width of 100; page 1 is
  // then centred in 324, at (324 - 100) / 2 = 112.
  EXPECT_DOUBLE_EQ(l.content_width, 324);
  EXPECT_DOUBLE_EQ(l.rects[0].x, 12);
  EXPECT_DOUBLE_EQ(l.rects[1].x, 112);  // still centred in the content
  // A viewport width that is not a number leaves the width the content needs.
  l = layout_pages(sizes, false, ViewMode::Continuous, 0, 1.0, kNaN);
  EXPECT_DOUBLE_EQ(l.content_width, 324);
}

TEST(LayoutModes, StateStrings) {
  for (ViewMode m :
       {ViewMode::Single, ViewMode::Continuous, ViewMode::TwoUp, ViewMode::TwoUpContinuous}) {
    EXPECT_EQ(view_mode_from_state(view_mode_state(m)), m);
  }
  // The round trip above would still pass if both directions changed together, so this fixes one
  // spelling; the underscore form below is not accepted as another.
  EXPECT_EQ(view_mode_state(ViewMode::TwoUpContinuous), "two-up-continuous");
  EXPECT_EQ(view_mode_from_state("two_up"), std::nullopt);
}

}  // namespace
}  // namespace zv::layout
