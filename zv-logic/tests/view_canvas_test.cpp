#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "zvlogic/layout.h"
#include "zvlogic/view/canvas.h"
#include "zvlogic/view/render_caches.h"

namespace zv::canvas {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

using layout::PageRect;
using layout::PageSize;
using layout::ViewMode;

// A handle that counts how many of its kind are alive, so a test sees the
// cache release what it evicts.
struct Counted {
  explicit Counted(int* alive) : alive(alive) { ++*alive; }
  Counted(const Counted&) = delete;
  int* alive;
  ~Counted() { --*alive; }
};
using Handle = std::unique_ptr<Counted>;

TEST(CanvasConversions, RangeCheckedCasts) {
  struct Case {
    double v;
    std::uint32_t trunc_u, round_u;
    std::int32_t round_i, trunc_i;
  };
  const Case cases[] = {
      {2.5, 2, 3, 3, 2},
      {-2.5, 0, 0, -3, -2},
      {0.49, 0, 0, 0, 0},
      {kNaN, 0, 0, 0, 0},
      {kInf, 4294967295u, 4294967295u, 2147483647, 2147483647},
      {-kInf, 0, 0, -2147483647 - 1, -2147483647 - 1},
      {1e38, 4294967295u, 4294967295u, 2147483647, 2147483647},
      {4294967294.6, 4294967294u, 4294967295u, 2147483647, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trunc_u32(c.v), c.trunc_u) << c.v;
    EXPECT_EQ(round_u32(c.v), c.round_u) << c.v;
    EXPECT_EQ(round_i32(c.v), c.round_i) << c.v;
    EXPECT_EQ(trunc_i32(c.v), c.trunc_i) << c.v;
  }
}

TEST(TextureCache, EvictsLeastRecentlyUsedWithinBudget) {
  int alive = 0;
  TextureCache<int, Handle> cache(100);
  cache.insert(1, std::make_unique<Counted>(&alive), 40);
  cache.insert(2, std::make_unique<Counted>(&alive), 40);
  ASSERT_NE(cache.touch(1), nullptr);  // 1 was drawn last: 2 goes first
  cache.insert(3, std::make_unique<Counted>(&alive), 40);
  EXPECT_EQ(cache.keys_by_use(), (std::vector<int>{1, 3}));
  EXPECT_EQ(cache.total(), 80u);
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(cache.touch(2), nullptr);

  // Replacing a key releases the old handle and counts the new size only.
  cache.insert(1, std::make_unique<Counted>(&alive), 10);
  EXPECT_EQ(cache.total(), 50u);
  EXPECT_EQ(cache.keys_by_use(), (std::vector<int>{3, 1}));
  EXPECT_EQ(alive, 2);

  // One image over the budget stays alone until the next insertion.
  cache.insert(4, std::make_unique<Counted>(&alive), 500);
  EXPECT_EQ(cache.keys_by_use(), (std::vector<int>{4}));
  EXPECT_EQ(cache.total(), 500u);
  cache.insert(5, std::make_unique<Counted>(&alive), 1);
  EXPECT_EQ(cache.keys_by_use(), (std::vector<int>{5}));
  EXPECT_EQ(alive, 1);

  cache.clear();
  EXPECT_EQ(cache.total(), 0u);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(alive, 0);
}

TEST(TextureCache, TileBudgetHoldsSixtyFourMebibytes) {
  TileCache<int> tiles(kTileBudget);
  const std::uint64_t tile = texture_bytes(512, 512);  // 1 MiB
  for (std::uint32_t c = 0; c < 70; ++c) tiles.insert({0, 1000, c, 0}, int(c), tile);
  EXPECT_EQ(tiles.size(), 64u);
  EXPECT_EQ(tiles.total(), kTileBudget);
  EXPECT_FALSE(tiles.contains({0, 1000, 5, 0}));
  EXPECT_TRUE(tiles.contains({0, 1000, 6, 0}));
  EXPECT_FALSE(tiles.contains({0, 2000, 6, 0}));  // another zoom key is another tile
  EXPECT_EQ(texture_bytes(4294967295u, 4294967295u), std::numeric_limits<std::uint64_t>::max());
}

TEST(CanvasFrame, ScaleAndZoomKey) {
  struct Case {
    double zoom, display;
    double render, ratio;
    std::uint32_t key;
  };
  const Case cases[] = {
      {1.0, 1.0, 1.0, 1.0, 1000},
      {1.5, 2.0, 3.0, 2.0, 3000},
      {20.0, 2.0, 40.0, 2.0, 40000},
      // Above the renderer's ceiling tiles are made at 64 and stretched.
      {40.0, 2.0, 64.0, 1.6, 64000},
      {64.0, 2.0, 64.0, 1.0, 64000},
      {kNaN, 1.0, 1.0, 1.0, 1000},
      {1.0, kNaN, 1.0, 1.0, 1000},
  };
  for (const Case& c : cases) {
    const FrameScale f = frame_scale(c.zoom, c.display);
    EXPECT_DOUBLE_EQ(f.render_scale, c.render) << c.zoom << " " << c.display;
    EXPECT_DOUBLE_EQ(f.tile_pixels_per_widget_pixel, c.ratio) << c.zoom << " " << c.display;
    EXPECT_EQ(f.zoom_key, c.key) << c.zoom << " " << c.display;
  }
  EXPECT_EQ(display_scale(0), 1.0);
  EXPECT_EQ(display_scale(1), 1.0);
  EXPECT_EQ(display_scale(2), 2.0);
}

TEST(CanvasTiles, WalkCoversTheVisiblePartRowByRow) {
  // A 600 × 800 pt page at zoom 1 and display scale 2, scrolled 100 px down.
  const PageRect page{10, 12, 600, 800, 3};
  const Viewport vp{0, 100, 400, 300};
  const auto tiles = visible_tiles(page, vp, frame_scale(1.0, 2.0));
  // Device span: x 0 … 780, y 176 … 776 → columns 0–1, rows 0–1.
  ASSERT_EQ(tiles.size(), 4u);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> order = {
      {0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(tiles[i].key.page, 3u);
    EXPECT_EQ(tiles[i].key.zoom_key, 2000u);
    EXPECT_EQ(std::pair(tiles[i].key.column, tiles[i].key.row), order[i]);
  }
  // Column 1 is cut at the page image's width of 1200 pixels.
  EXPECT_EQ(tiles[1].source.x, 512u);
  EXPECT_EQ(tiles[1].source.width, 512u);
  EXPECT_EQ(tiles[0].source.height, 512u);
  // A 512-pixel tile covers 256 widget pixels at display scale 2.
  EXPECT_DOUBLE_EQ(tiles[1].dest.x, 10 + 256.0);
  EXPECT_DOUBLE_EQ(tiles[1].dest.y, 12 - 100.0);
  EXPECT_DOUBLE_EQ(tiles[1].dest.width, 256.0);
  EXPECT_DOUBLE_EQ(tiles[3].dest.y, 12 - 100 + 256.0);

  // The last column of a page is narrower than a tile.
  const PageRect narrow{0, 0, 700, 100, 0};
  const auto edge = visible_tiles(narrow, Viewport{0, 0, 1000, 100}, frame_scale(1.0, 1.0));
  ASSERT_EQ(edge.size(), 2u);
  EXPECT_EQ(edge[1].source.width, 188u);
  EXPECT_DOUBLE_EQ(edge[1].dest.width, 188.0);
}

// Above the renderer's ceiling the tiles are cut from the 64× image and
// stretched, so together they still cover exactly the visible page area.
TEST(CanvasTiles, CappedScaleTilesLineUpWithThePage) {
  const double zoom = 40.0;
  const PageRect page{12, 12, 612 * zoom, 792 * zoom, 0};
  const Viewport vp{5000, 7000, 1280, 1024};
  const FrameScale f = frame_scale(zoom, 2.0);
  const auto tiles = visible_tiles(page, vp, f);
  ASSERT_FALSE(tiles.empty());
  for (const TilePlan& t : tiles) {
    // Widget position of the tile = page origin + its source offset at 1.6 px a widget px.
    EXPECT_NEAR(t.dest.x, page.x - vp.scroll_x + t.source.x / 1.6, 1e-9);
    EXPECT_NEAR(t.dest.width, t.source.width / 1.6, 1e-9);
    EXPECT_EQ(t.key.zoom_key, 64000u);
    // The source lies inside the 64-scale page image.
    EXPECT_LE(t.source.x + t.source.width, std::uint64_t(std::llround(612 * 64.0)));
  }
  // The tiles cover the viewport's content: first tile starts at or before
  // the left edge, last ends at or after the right edge.
  EXPECT_LE(tiles.front().dest.x, 0.0);
  EXPECT_GE(tiles.back().dest.x + tiles.back().dest.width, vp.width);
  EXPECT_GE(tiles.back().dest.y + tiles.back().dest.height, vp.height);
}

TEST(CanvasTiles, HostilePageSizesStayBounded) {
  const Viewport vp{0, 0, 1280, 1024};
  struct Case {
    PageRect page;
    std::size_t max_tiles;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, 1},                   // a zero page is one pixel
      {{0, 0, 1e38 * 64, 1e38 * 64, 0}, 12},  // only the viewport's tiles
      {{0, 0, kNaN, kNaN, 0}, 1},
      {{kNaN, kNaN, 100, 100, 0}, 0},
      {{-1e300, 0, 1e300, 100, 0}, 3},
      {{0, 0, kInf, kInf, 0}, 12},
  };
  for (const Case& c : cases) {
    const auto tiles = visible_tiles(c.page, vp, frame_scale(64, 1));
    EXPECT_LE(tiles.size(), c.max_tiles) << c.page.width;
    for (const TilePlan& t : tiles) {
      EXPECT_GE(t.source.width, 1u);
      EXPECT_LE(t.source.width, kTileSide);
      EXPECT_LE(t.source.height, kTileSide);
    }
  }
  // A layout of hostile pages goes through the same walk without hanging.
  const std::vector<PageSize> sizes = {{0, 0}, {1e38f, 1e38f}, {kNaNf, 5}, {612, 792}};
  const layout::PageLayout pl =
      layout::layout_pages(sizes, false, ViewMode::Continuous, 0, 64, 1280);
  for (const PageRect& r : visible_pages(pl.rects, vp)) {
    EXPECT_LE(visible_tiles(r, vp, frame_scale(64, 2)).size(), 64u);
  }
}

TEST(CanvasPreview, HeldToOneHundredSixtyBySixHundredForty) {
  const std::vector<PageSize> sizes = {{612, 792}, {0, 0},         {2, 14400},
                                       {14400, 2}, {kNaNf, kNaNf}, {1e38f, 1e38f}};
  struct Case {
    std::uint32_t page;
    float want;
  };
  const Case cases[] = {
      {0, 160.0f / 612}, {1, 160.0f},   {2, 640.0f / 14400}, {3, 160.0f / 14400},
      {4, 160.0f},       {5, 1.6e-36f}, {9, 160.0f / 595},  // beyond the list: 595 points wide
  };
  for (const Case& c : cases) {
    const auto s = preview_scale(sizes, c.page);
    ASSERT_TRUE(s) << c.page;
    EXPECT_FLOAT_EQ(*s, c.want) << c.page;
  }
  EXPECT_FALSE(
      preview_scale(std::vector<PageSize>{{std::numeric_limits<float>::infinity(), 1}}, 0));

  // A hundred such tall pages cached as previews stay within 24 MiB: each is
  // at most 160 × 640 pixels.
  PreviewCache<int> previews(kPreviewBudget);
  for (std::uint32_t p = 0; p < 100; ++p) {
    const PageSize tall{2, 14400};
    const float s = *preview_scale(std::vector<PageSize>{tall}, 0);
    const std::uint32_t w = std::max<std::uint32_t>(round_u32(tall.width * s), 1);
    const std::uint32_t h = std::max<std::uint32_t>(round_u32(tall.height * s), 1);
    EXPECT_LE(h, 640u);
    previews.insert(p, 0, texture_bytes(w, h));
  }
  EXPECT_LE(previews.total(), kPreviewBudget);
  EXPECT_EQ(previews.size(), 100u);
}

TEST(CanvasZoom, ClampAndAnchor) {
  EXPECT_EQ(clamp_zoom(0), 0.1);
  EXPECT_EQ(clamp_zoom(100), 64.0);
  EXPECT_EQ(clamp_zoom(kNaN), 1.0);
  EXPECT_EQ(clamp_zoom(-kInf), 1.0);
  EXPECT_EQ(clamp_zoom(2.5), 2.5);
  EXPECT_FALSE(zoom_changes(1.0, 1.0 + 1e-10));
  EXPECT_TRUE(zoom_changes(1.0, 1.0 + 1e-8));

  // Doubling the content about the point (100, 50) keeps that content point
  // under it.
  const Viewport vp{200, 300, 800, 600};
  const ScrollValues s = anchored_scroll(vp, ScrollValues{100, 50}, 1000, 2000, 2000, 4000);
  EXPECT_DOUBLE_EQ(s.x, (200 + 100) * 2.0 - 100);
  EXPECT_DOUBLE_EQ(s.y, (300 + 50) * 2.0 - 50);
  // Without an anchor the viewport's centre stays.
  const ScrollValues c = anchored_scroll(vp, std::nullopt, 1000, 2000, 2000, 4000);
  EXPECT_DOUBLE_EQ(c.x, (200 + 400) * 2.0 - 400);
  // An empty content counts as one pixel.
  const ScrollValues e = anchored_scroll(Viewport{0, 0, 10, 10}, std::nullopt, 0, 0, 100, 100);
  EXPECT_DOUBLE_EQ(e.x, 5 * 100.0 - 5);
}

TEST(CanvasAdjustments, Values) {
  struct Case {
    double content, size, current;
    double upper, value;
  };
  const Case cases[] = {
      {2000, 500, 700, 2000, 700},
      {2000, 500, 1800, 2000, 1500},  // clamped to upper − size
      {2000, 500, -5, 2000, 0},
      {300, 500, 40, 500, 0},  // a wider widget: upper = widget, value
                               // 0
      {300, kNaN, 40, 300, 0},
      {kNaN, 500, 40, 500, 0},
      {2000, 500, kNaN, 2000, 0},
  };
  for (const Case& c : cases) {
    const AdjustmentValues a = adjustment_values(c.content, c.size, c.current);
    EXPECT_EQ(a.lower, 0.0);
    EXPECT_DOUBLE_EQ(a.upper, c.upper) << c.content << " " << c.size;
    EXPECT_DOUBLE_EQ(a.value, c.value) << c.content << " " << c.size << " " << c.current;
  }
  const AdjustmentValues a = adjustment_values(2000, 500, 0);
  EXPECT_DOUBLE_EQ(a.page_size, 500);
  EXPECT_DOUBLE_EQ(a.step_increment, 50);
  EXPECT_DOUBLE_EQ(a.page_increment, 450);
}

TEST(CanvasCurrentPage, LargestOverlapFirstOfEquals) {
  const std::vector<PageRect> rects = {
      {0, 12, 100, 300, 0}, {0, 324, 100, 300, 1}, {0, 636, 100, 300, 2}};
  struct Case {
    ViewMode mode;
    double scroll_y, height;
    std::uint32_t remembered, want;
  };
  const Case cases[] = {
      {ViewMode::Continuous, 0, 400, 7, 0},
      {ViewMode::Continuous, 400, 400, 7, 1},
      {ViewMode::Continuous, 168, 300, 7, 0},  // equal overlaps of 144: the first
      {ViewMode::TwoUpContinuous, 700, 100, 7, 2},
      {ViewMode::Continuous, 5000, 100, 7, 0},  // nothing overlaps
      {ViewMode::Single, 400, 400, 7, 7},
      {ViewMode::TwoUp, 0, 400, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(current_page(rects, c.mode, c.remembered, Viewport{0, c.scroll_y, 100, c.height}),
              c.want)
        << c.scroll_y;
  }
  EXPECT_EQ(scroll_target(20, 5), 4u);
  EXPECT_EQ(scroll_target(2, 5), 2u);
  EXPECT_EQ(scroll_target(0, 0), std::nullopt);
  EXPECT_DOUBLE_EQ(scroll_value_for(rects[1]), 312.0);
}

TEST(CanvasScroll, DestinationHeightGoesToTheViewportTop) {
  // Page 1 laid out at y 324, 300 pixels high: 150 points at zoom 2.
  const PageRect page{0, 324, 100, 300, 1};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::optional<float> top;
    double zoom;
    double want;
  };
  const Case cases[] = {
      {std::nullopt, 2, 312},                    // the page's top with its gap, as before
      {75.0f, 2, 474},                           // halfway down
      {0.0f, 2, 324},         {150.0f, 2, 624},  // the bottom
      {400.0f, 2, 624},                          // held to the page
      {-20.0f, 2, 324},                          // and to its top
      {nan, 2, 312},                             // not a height
      {75.0f, 0, 312},                           // no usable zoom
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(scroll_value_for(page, c.zoom, c.top), c.want)
        << (c.top ? *c.top : -1.0f) << " at " << c.zoom;
  }
}

TEST(CanvasPoints, PagePointAndWidgetRect) {
  const std::vector<PageRect> rects = {{10, 12, 200, 300, 0}, {10, 324, 200, 300, 1}};
  const Viewport vp{0, 100, 400, 400};
  // On page 1: content (110, 400) → ((110 − 10) / 2, (400 − 324) / 2) at zoom 2.
  EXPECT_EQ(page_point_at(rects, 2.0, vp, 110, 300), (PagePoint{1, 50, 38}));
  // In the gap (content y 318): page 0's centre (162) vs page 1's (474).
  const auto gap = page_point_at(rects, 2.0, vp, 110, 218);
  ASSERT_TRUE(gap);
  EXPECT_EQ(gap->page, 0u);
  EXPECT_GT(gap->y, 150.0f);  // outside the page
  EXPECT_EQ(page_point_on_page(rects, 2.0, vp, 110, 218), std::nullopt);
  // Right and bottom edges are outside.
  EXPECT_EQ(page_point_on_page(rects, 1.0, Viewport{}, 210, 20), std::nullopt);
  EXPECT_EQ(page_point_at(std::vector<PageRect>{}, 1.0, vp, 0, 0), std::nullopt);

  EXPECT_EQ(widget_rect_for(rects, 2.0, vp, 1, Rect{5, 10, 20.25f, 0.1f}),
            (IntRect{20, 244, 41, 1}));
  EXPECT_EQ(widget_rect_for(rects, 2.0, vp, 9, Rect{0, 0, 1, 1}), std::nullopt);
  // Hostile rectangles give clamped or zero numbers, never a trap.
  EXPECT_EQ(widget_rect_for(rects, 2.0, vp, 0, Rect{kNaNf, 1e38f, -1e38f, 1e38f}),
            (IntRect{0, 2147483647, 1, 2147483647}));
}

TEST(CanvasVisiblePages, VerticalExtentOnly) {
  const std::vector<PageRect> rects = {
      {5000, 0, 100, 100, 0}, {0, 112, 100, 100, 1}, {0, 224, 100, 100, 2}};
  const auto vis = visible_pages(rects, Viewport{0, 50, 300, 100});
  ASSERT_EQ(vis.size(), 2u);
  EXPECT_EQ(vis[0].page, 0u);  // off to the side but vertically visible
  EXPECT_EQ(vis[1].page, 1u);
}

TEST(RenderCaches, TileLifeCycle) {
  RenderCaches<int> caches;
  const TileKey a{0, 1000, 0, 0};
  const TileKey b{0, 1000, 1, 0};
  auto flag_a = caches.begin_tile(a);
  ASSERT_TRUE(flag_a);
  EXPECT_FALSE(caches.begin_tile(a));  // already on its way
  auto flag_b = caches.begin_tile(b);
  ASSERT_TRUE(flag_b);
  ASSERT_TRUE(caches.begin_preview(0));
  EXPECT_FALSE(caches.begin_preview(0));

  // The flags a test reads share the requests' flags.
  const std::vector<engine::CancelFlag> listed = caches.tile_flags();
  ASSERT_EQ(listed.size(), 2u);

  // A frame that no longer shows b cancels it; a stays.
  caches.cancel_unwanted({a});
  EXPECT_EQ(
      std::count_if(listed.begin(), listed.end(), [](const auto& f) { return f.is_cancelled(); }),
      1);
  EXPECT_TRUE(flag_b->is_cancelled());
  EXPECT_FALSE(flag_a->is_cancelled());
  EXPECT_EQ(caches.totals().tiles_in_flight, 1u);

  // A failed reply leaves the tile absent, to be asked for again.
  EXPECT_TRUE(caches.finish_tile(caches.render_epoch(), a, std::nullopt, 0));
  EXPECT_FALSE(caches.tile_in_flight(a));
  EXPECT_FALSE(caches.tiles.contains(a));
  ASSERT_TRUE(caches.begin_tile(a));
  EXPECT_TRUE(caches.finish_tile(caches.render_epoch(), a, 7, texture_bytes(512, 512)));
  EXPECT_NE(caches.tiles.touch(a), nullptr);

  // A zoom change cancels tiles in flight but not previews.
  auto flag_c = caches.begin_tile({0, 2000, 0, 0});
  caches.cancel_tiles();
  EXPECT_TRUE(flag_c->is_cancelled());
  EXPECT_TRUE(caches.preview_in_flight(0));

  // A load empties everything; a reply asked before it is dropped, even a
  // success, and the new content's request still completes.
  const std::uint64_t before = caches.render_epoch();
  auto flag_d = caches.begin_tile(b);
  caches.reset_for_load();
  EXPECT_TRUE(flag_d->is_cancelled());
  EXPECT_EQ(caches.render_epoch(), before + 1);
  const CacheTotals t = caches.totals();
  EXPECT_EQ(t.tiles_in_flight + t.previews_in_flight + t.tiles + t.previews, 0u);
  EXPECT_EQ(t.tile_bytes + t.preview_bytes, 0u);
  ASSERT_TRUE(caches.begin_preview(0));
  EXPECT_FALSE(caches.finish_preview(before, 0, 1, 4));
  EXPECT_TRUE(caches.preview_in_flight(0));
  EXPECT_FALSE(caches.previews.contains(0));
  EXPECT_TRUE(caches.finish_preview(caches.render_epoch(), 0, 2, 4));
  EXPECT_EQ(caches.totals().preview_bytes, 4u);
}

// A load that leaves some pages as they were keeps those pages' tiles and
// previews (their bytes still counted, their order of use kept), drops the
// others', and still cancels every render in flight, kept pages' included:
// their replies belong to the old epoch.
TEST(RenderCaches, ALoadKeepsTheImagesOfUnchangedPages) {
  RenderCaches<int> caches;
  for (std::uint32_t page = 0; page < 4; ++page) {
    for (std::uint32_t column = 0; column < 2; ++column) {
      const TileKey key{page, 1000, column, 0};
      ASSERT_TRUE(caches.begin_tile(key));
      caches.finish_tile(caches.render_epoch(), key, static_cast<int>(page), 10);
    }
    ASSERT_TRUE(caches.begin_preview(page));
    caches.finish_preview(caches.render_epoch(), page, static_cast<int>(page), 3);
  }
  caches.tiles.touch({2, 1000, 0, 0});  // most recently used now
  auto kept_in_flight = caches.begin_tile({1, 2000, 0, 0});
  ASSERT_TRUE(caches.begin_preview(7));
  const std::uint64_t before = caches.render_epoch();

  caches.reset_for_load([](std::uint32_t page) { return page == 0 || page == 2; });

  EXPECT_EQ(caches.render_epoch(), before + 1);
  EXPECT_TRUE(kept_in_flight->is_cancelled());
  const CacheTotals t = caches.totals();
  EXPECT_EQ(t.tiles_in_flight + t.previews_in_flight, 0u);
  EXPECT_EQ(t.tiles, 4u);
  EXPECT_EQ(t.tile_bytes, 40u);
  EXPECT_EQ(t.previews, 2u);
  EXPECT_EQ(t.preview_bytes, 6u);
  for (const auto& [page, kept] : {std::pair{0u, true}, {1u, false}, {2u, true}, {3u, false}}) {
    EXPECT_EQ(caches.tiles.contains({page, 1000, 1, 0}), kept) << page;
    EXPECT_EQ(caches.previews.contains(page), kept) << page;
  }
  const std::vector<TileKey> order = caches.tiles.keys_by_use();
  EXPECT_EQ(order.back(), (TileKey{2, 1000, 0, 0}));
  EXPECT_EQ(order.front(), (TileKey{0, 1000, 0, 0}));
  // A reply asked before the load changes nothing, for a kept page too.
  EXPECT_FALSE(caches.finish_tile(before, {1, 2000, 0, 0}, 9, 10));
  EXPECT_FALSE(caches.tiles.contains({1, 2000, 0, 0}));
}

}  // namespace
}  // namespace zv::canvas
