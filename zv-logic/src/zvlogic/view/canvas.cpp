/*
 * Turns zoom, scroll offsets and laid-out page rectangles into the numbers needed to draw tiles,
 * move the scrollbars and place the pointer on a page. The functions hold no state: results depend
 * only on the arguments, so a frame must pass the same viewport and zoom throughout. For tiles,
 * frame_scale comes first, and its result goes into visible_tiles together with a rectangle such
 * as visible_pages returns. Pointer positions go from widget pixels to content pixels to page
 * points, and widget_rect_for runs the same path backwards. Conversions to integers pass through
 * the clamping helpers at the top.
 */
#include "zvlogic/view/canvas.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zv::canvas {
namespace {

// A double holds this value exactly, so the range test in trunc_u32 lets through only values that
// fit the cast.
constexpr double kU32Max = 4294967295.0;

// Half away from zero, as std::round does, kept in doubles.
double round_half_away(double v) {
  return std::round(v);
}

bool finite_positive(double v) {
  return std::isfinite(v) && v > 0;
}

}  // namespace

std::uint32_t trunc_u32(double v) {
  if (!(v > 0)) return 0;  // NaN and negatives
  if (v >= kU32Max) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::uint32_t round_u32(double v) {
  return trunc_u32(round_half_away(v));
}

std::int32_t round_i32(double v) {
  return trunc_i32(round_half_away(v));
}

std::int32_t trunc_i32(double v) {
  // NaN has to leave first: both range tests below are false for it, and casting it to an integer
  // is undefined.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

double page_extent(double side) {
  // std::max(NaN, 1.0) returns NaN, because the comparison inside it is false, so NaN needs its
  // own test.
  return std::isnan(side) ? 1.0 : std::max(side, 1.0);
}

std::optional<float> render_scale_value(double scale) {
  const float f = static_cast<float>(scale);
  // Tests the narrowed value, not the double: 1e-60 is positive but becomes 0 as a float, and is
  // refused.
  if (!(std::isfinite(f) && f > 0.0f)) return std::nullopt;
  return f;
}

std::size_t TileKeyHash::operator()(const TileKey& k) const {
  std::uint64_t h = k.page;
  h = h * 0x9E3779B97F4A7C15ull ^ k.zoom_key;
  h = h * 0x9E3779B97F4A7C15ull ^ k.column;
  h = h * 0x9E3779B97F4A7C15ull ^ k.row;
  // Multiplication carries only upwards, so the high bits are folded back into the low ones, which
  // a table may use to pick a bucket.
  return static_cast<std::size_t>(h ^ (h >> 29));
}

double display_scale(int scale_factor) {
  return scale_factor < 2 ? 1.0 : static_cast<double>(scale_factor);
}

FrameScale frame_scale(double zoom, double display_scale) {
  const double z = clamp_zoom(zoom);
  const double s = finite_positive(display_scale) ? display_scale : 1.0;
  FrameScale out;
  out.render_scale = std::min(z * s, kMaxRenderScale);
  out.tile_pixels_per_widget_pixel = out.render_scale / z;
  // The key follows the render scale, not the zoom: zoom 2 at display scale 1 and zoom 1 at
  // display scale 2 both give 2000 and can share tiles. The same holds for zooms held at the
  // ceiling.
  out.zoom_key = round_u32(1000.0 * out.render_scale);
  return out;
}

std::vector<layout::PageRect> visible_pages(std::span<const layout::PageRect> rects,
                                            const Viewport& viewport) {
  std::vector<layout::PageRect> out;
  for (const layout::PageRect& r : rects) {
    if (r.y < viewport.scroll_y + viewport.height && r.y + r.height > viewport.scroll_y) {
      out.push_back(r);
    }
  }
  return out;
}

WidgetRectF page_widget_rect(const layout::PageRect& page, const Viewport& viewport) {
  return {page.x - viewport.scroll_x, page.y - viewport.scroll_y, page.width, page.height};
}

// Works in tile pixels and divides by k to return to widget pixels. With k = 2, a 600 x 800 page
// at the origin and an unscrolled 600 x 400 viewport, the image is 1200 x 1600 and the visible
// part 1200 x 800. That gives columns 0 to 2 and rows 0 to 1, six tiles; the last column is 1200 -
// 1024 = 176 pixels wide and drawn 88 wide.
std::vector<TilePlan> visible_tiles(const layout::PageRect& page, const Viewport& viewport,
                                    const FrameScale& scale) {
  std::vector<TilePlan> out;
  const double k = scale.tile_pixels_per_widget_pixel;
  if (!finite_positive(k)) return out;
  // The page image in tile pixels, at least one pixel a side.
  const std::uint32_t full_w = std::max<std::uint32_t>(round_u32(page.width * k), 1);
  const std::uint32_t full_h = std::max<std::uint32_t>(round_u32(page.height * k), 1);
  const double dx = viewport.scroll_x - page.x;
  const double dy = viewport.scroll_y - page.y;
  const std::uint32_t left = trunc_u32(std::max(dx, 0.0) * k);
  const std::uint32_t right =
      trunc_u32(std::min((dx + viewport.width) * k, static_cast<double>(full_w)));
  const std::uint32_t top = trunc_u32(std::max(dy, 0.0) * k);
  const std::uint32_t bottom =
      trunc_u32(std::min((dy + viewport.height) * k, static_cast<double>(full_h)));
  // Must come before the subtractions below: with right or bottom at 0, right - 1 would wrap to a
  // huge column number.
  if (!(left < right && top < bottom)) return out;

  const std::uint32_t first_col = left / kTileSide;
  // The right edge is exclusive: 1024 ends in column 1, not 2.
  const std::uint32_t last_col = (right - 1) / kTileSide;
  const std::uint32_t first_row = top / kTileSide;
  const std::uint32_t last_row = (bottom - 1) / kTileSide;
  out.reserve(std::size_t{last_col - first_col + 1} * (last_row - first_row + 1));
  for (std::uint32_t r = first_row; r <= last_row; ++r) {
    for (std::uint32_t c = first_col; c <= last_col; ++c) {
      const std::uint32_t x = c * kTileSide;
      const std::uint32_t y = r * kTileSide;
      // Cannot wrap, since x is at most right - 1 and right never exceeds full_w.
      const std::uint32_t tw = std::min(full_w - x, kTileSide);
      const std::uint32_t th = std::min(full_h - y, kTileSide);
      TilePlan t;
      t.key = {page.page, scale.zoom_key, c, r};
      t.source = {x, y, tw, th};
      t.dest = {page.x - viewport.scroll_x + x / k, page.y - viewport.scroll_y + y / k, tw / k,
                th / k};
      out.push_back(t);
    }
  }
  return out;
}

std::optional<float> preview_scale(std::span<const layout::PageSize> sizes, std::uint32_t page) {
  double w = kFallbackPageWidth;
  // A height of 1 keeps the height limit out of play, so an unlisted page gets 160 / 595, about
  // 0.27.
  double h = 1.0;
  if (page < sizes.size()) {
    w = sizes[page].width;
    h = sizes[page].height;
  }
  return render_scale_value(
      std::min(kPreviewMaxWidth / page_extent(w), kPreviewMaxHeight / page_extent(h)));
}

double clamp_zoom(double zoom) {
  if (!std::isfinite(zoom)) return layout::kFallbackZoom;
  return std::clamp(zoom, layout::kMinZoom, layout::kMaxZoom);
}

bool zoom_changes(double from, double to) {
  // Written as a negation so that a NaN difference counts as a change.
  return !(std::abs(from - to) < kSameZoomEpsilon);
}

ScrollValues anchored_scroll(const Viewport& before, std::optional<ScrollValues> anchor,
                             double old_content_width, double old_content_height,
                             double new_content_width, double new_content_height) {
  const ScrollValues a = anchor.value_or(ScrollValues{before.width / 2, before.height / 2});
  // Keeps the anchor at the same fraction of the content. Scroll 100 with anchor 400 is content
  // pixel 500; growing from 1000 to 2000 moves it to 1000, so the new scroll is 600. The result is
  // not limited and can be negative after shrinking.
  return {(before.scroll_x + a.x) / std::max(old_content_width, 1.0) * new_content_width - a.x,
          (before.scroll_y + a.y) / std::max(old_content_height, 1.0) * new_content_height - a.y};
}

AdjustmentValues adjustment_values(double content, double size, double current) {
  AdjustmentValues v;
  if (std::isnan(size)) {
    v.upper = content;
  } else {
    v.upper = content > size ? content : size;  // a NaN content leaves the size
  }
  v.page_size = size;
  v.step_increment = 0.1 * size;
  v.page_increment = 0.9 * size;
  double room = v.upper - size;
  // Covers content smaller than the widget as well as NaN, so the value falls back to 0. With
  // content 2000, size 800 and current 1500, the room is 1200 and the value becomes 1200.
  if (!(room > 0)) room = 0;
  const double start = current > 0 ? current : 0.0;  // NaN and negatives count as 0
  v.value = std::min(start, room);
  return v;
}

std::uint32_t current_page(std::span<const layout::PageRect> rects, layout::ViewMode mode,
                           std::uint32_t current_page_index, const Viewport& viewport) {
  const bool continuous =
      mode == layout::ViewMode::Continuous || mode == layout::ViewMode::TwoUpContinuous;
  if (!continuous) return current_page_index;
  const double top = viewport.scroll_y;
  const double bottom = viewport.scroll_y + viewport.height;
  std::optional<std::uint32_t> best;
  double best_overlap = 0;
  for (const layout::PageRect& r : rects) {
    if (!(r.y < bottom && r.y + r.height > top)) continue;
    const double overlap = std::min(r.y + r.height, bottom) - std::max(r.y, top);
    // The !best test lets a zero-height page inside the viewport be chosen, although its overlap
    // is 0.
    if (!best || overlap > best_overlap) {
      best = r.page;
      best_overlap = overlap;
    }
  }
  return best.value_or(0);
}

std::optional<std::uint32_t> scroll_target(std::uint32_t page, std::size_t page_count) {
  if (page_count == 0) return std::nullopt;
  const std::size_t last = page_count - 1;
  return static_cast<std::uint32_t>(std::min<std::size_t>(page, last));
}

double scroll_value_for(const layout::PageRect& page) {
  return page.y - layout::kGap;
}

double scroll_value_for(const layout::PageRect& page, double zoom, std::optional<float> top) {
  if (!top || !std::isfinite(*top) || !std::isfinite(zoom) || zoom <= 0) {
    return scroll_value_for(page);
  }
  // The inner max keeps the upper bound from going below 0, as std::clamp needs ordered bounds. A
  // top of 100 at zoom 2 gives 200 pixels down, and no gap is subtracted here.
  const double down = std::clamp(static_cast<double>(*top) * zoom, 0.0, std::max(page.height, 0.0));
  return page.y + down;
}

namespace {

PagePoint point_on(const layout::PageRect& r, double zoom, double cx, double cy) {
  const double z = clamp_zoom(zoom);
  return {r.page, static_cast<float>((cx - r.x) / z), static_cast<float>((cy - r.y) / z)};
}

}  // namespace

std::optional<PagePoint> page_point_on_page(std::span<const layout::PageRect> rects, double zoom,
                                            const Viewport& viewport, double x, double y) {
  const double cx = x + viewport.scroll_x;
  const double cy = y + viewport.scroll_y;
  for (const layout::PageRect& r : rects) {
    // The far edges are excluded, so two pages that touch never both claim the shared edge.
    if (r.x <= cx && cx < r.x + r.width && r.y <= cy && cy < r.y + r.height) {
      return point_on(r, zoom, cx, cy);
    }
  }
  return std::nullopt;
}

std::optional<PagePoint> page_point_at(std::span<const layout::PageRect> rects, double zoom,
                                       const Viewport& viewport, double x, double y) {
  if (auto hit = page_point_on_page(rects, zoom, viewport, x, y)) return hit;
  if (rects.empty()) return std::nullopt;
  const double cy = y + viewport.scroll_y;
  const layout::PageRect* nearest = &rects.front();
  double best = std::abs(nearest->y + nearest->height / 2 - cy);
  for (const layout::PageRect& r : rects.subspan(1)) {
    const double d = std::abs(r.y + r.height / 2 - cy);
    // Only vertical distance counts, and the strict comparison keeps the earlier page when two
    // centres are equally far.
    if (d < best) {
      best = d;
      nearest = &r;
    }
  }
  return point_on(*nearest, zoom, x + viewport.scroll_x, cy);
}

std::optional<IntRect> widget_rect_for(std::span<const layout::PageRect> rects, double zoom,
                                       const Viewport& viewport, std::uint32_t page,
                                       const Rect& rect) {
  const auto found =
      std::find_if(rects.begin(), rects.end(), [&](const auto& r) { return r.page == page; });
  if (found == rects.end()) return std::nullopt;
  const double z = clamp_zoom(zoom);
  IntRect out;
  // Inverse of point_on: x = 50 at zoom 2 on a page starting at 20, unscrolled, lands on 120.
  out.x = round_i32(rect.x * z + found->x - viewport.scroll_x);
  out.y = round_i32(rect.y * z + found->y - viewport.scroll_y);
  out.width = std::max(round_i32(rect.width * z), 1);
  out.height = std::max(round_i32(rect.height * z), 1);
  return out;
}

}  // namespace zv::canvas
