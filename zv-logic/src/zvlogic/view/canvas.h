// The page canvas's decisions without the toolkit: which tiles and previews
// a frame needs and where they go, how zooming keeps a point in place, the
// values the scroll adjustments take, the current page, and conversions
// between widget pixels and page points.
//
// Widget pixels are logical pixels of the canvas; content pixels are widget
// pixels plus the scroll offsets; page points are page view coordinates
// (origin at the page's top-left corner, y downward). Every float-to-integer
// conversion here checks its range first: hostile page sizes (0, 1e38 points,
// NaN) give clamped numbers, never undefined behaviour or huge loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "zvcore/pdfium/render.h"
#include "zvlogic/layout.h"
#include "zvlogic/selection.h"
#include "zvlogic/view/texture_cache.h"

namespace zv::canvas {

inline constexpr std::uint32_t kTileSide = 512;
inline constexpr std::uint64_t kTileBudget = 67'108'864;
inline constexpr std::uint64_t kPreviewBudget = 25'165'824;
// Previews are held inside this box, so a very narrow or tall page still
// gives a small image.
inline constexpr double kPreviewMaxWidth = 160.0;
inline constexpr double kPreviewMaxHeight = 640.0;
// The width assumed for a page the size list does not reach.
inline constexpr float kFallbackPageWidth = 595.0f;
// The renderer's ceiling; above it tiles are rendered at this scale and
// drawn stretched.
inline constexpr double kMaxRenderScale = pdfium::kMaxRenderScale;
inline constexpr double kSameZoomEpsilon = 1e-9;

// ---- conversions -------------------------------------------------------------

// Truncation of a non-negative value; NaN and negatives give 0, values past
// the range its maximum.
std::uint32_t trunc_u32(double v);
// Rounding half away from zero, clamped to 0 … 4,294,967,295; NaN gives 0.
std::uint32_t round_u32(double v);
// Rounding half away from zero, clamped to the signed 32-bit range; NaN gives 0.
std::int32_t round_i32(double v);
// Truncation towards zero, clamped to the signed 32-bit range; NaN gives 0.
std::int32_t trunc_i32(double v);

// A page side to divide by: NaN and sides below one point count as 1.
double page_extent(double side);
// A render scale as the renderer takes it; none unless positive and finite.
std::optional<float> render_scale_value(double scale);

// ---- state shared with the drawing --------------------------------------------

using Rect = selection::HighlightRect;

struct Viewport {
  double scroll_x = 0;
  double scroll_y = 0;
  double width = 0;
  double height = 0;
};

struct PagePoint {
  std::uint32_t page = 0;
  float x = 0;
  float y = 0;
  bool operator==(const PagePoint&) const = default;
};

struct IntRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const IntRect&) const = default;
};

struct HighlightRef {
  std::uint32_t page = 0;
  std::size_t hit = 0;  // index within the page's hit list
  bool operator==(const HighlightRef&) const = default;
};

struct InkPreview {
  std::vector<std::pair<float, float>> points;
  std::uint32_t page = 0;
  float r = 0, g = 0, b = 0;
};

struct SelectedAnnotation {
  Rect rect;
  std::uint32_t page = 0;
  float dx = 0;
  float dy = 0;
};

// What is drawn over the pages, in page points; every load resets it.
struct CanvasOverlays {
  std::optional<HighlightRef> current_highlight;
  std::optional<InkPreview> ink_preview;
  std::optional<SelectedAnnotation> selected_annotation;
  std::map<std::uint32_t, std::vector<Rect>> selection_highlights;
  std::map<std::uint32_t, std::vector<std::vector<Rect>>> search_highlights;
  std::map<std::uint32_t, std::vector<Rect>> field_outlines;
};

// ---- tiles and previews ---------------------------------------------------------

struct TileKey {
  std::uint32_t page = 0;
  std::uint32_t zoom_key = 0;
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  bool operator==(const TileKey&) const = default;
};

struct TileKeyHash {
  std::size_t operator()(const TileKey& k) const;
};

template <class Handle>
using TileCache = TextureCache<TileKey, Handle, TileKeyHash>;
template <class Handle>
using PreviewCache = TextureCache<std::uint32_t, Handle>;

// The widget's scale factor as the canvas uses it: below 2 counts as 1.
double display_scale(int scale_factor);

// The scale of one frame's tiles. Tiles are rendered at min(zoom × display
// scale, the renderer's ceiling); `tile_pixels_per_widget_pixel` is that
// scale over the zoom, so above the ceiling a tile covers more widget pixels
// and is drawn stretched.
struct FrameScale {
  double render_scale = 1;
  double tile_pixels_per_widget_pixel = 1;
  std::uint32_t zoom_key = 1000;  // round(1000 × render scale)
};
FrameScale frame_scale(double zoom, double display_scale);

struct WidgetRectF {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// One tile a frame shows: its key, the part of the page image to render (in
// the frame's render-scale pixels) and where it is drawn (widget pixels).
struct TilePlan {
  TileKey key;
  pdfium::TileRect source;
  WidgetRectF dest;
};

// The laid-out pages that meet the viewport vertically, in layout order.
std::vector<layout::PageRect> visible_pages(std::span<const layout::PageRect> rects,
                                            const Viewport& viewport);

// The tiles covering the visible part of one laid-out page, row by row, top
// to bottom, left to right.
std::vector<TilePlan> visible_tiles(const layout::PageRect& page, const Viewport& viewport,
                                    const FrameScale& scale);

// The scale of a page's preview: the whole page inside 160 × 640 pixels. A
// page the list does not reach counts as 595 points wide. None when no
// positive finite scale exists (an infinite page).
std::optional<float> preview_scale(std::span<const layout::PageSize> sizes, std::uint32_t page);

// The page's rectangle in widget pixels.
WidgetRectF page_widget_rect(const layout::PageRect& page, const Viewport& viewport);

// ---- zoom and scrolling -------------------------------------------------------

// 0.1 … 64; anything not finite gives 1.0.
double clamp_zoom(double zoom);
// Whether a change from `from` to `to` counts (not within 1e-9).
bool zoom_changes(double from, double to);

struct ScrollValues {
  double x = 0;
  double y = 0;
};

// The scroll offsets that keep the content under the anchor (widget pixels;
// none is the viewport's centre) in place when the content size changes.
ScrollValues anchored_scroll(const Viewport& before, std::optional<ScrollValues> anchor,
                             double old_content_width, double old_content_height,
                             double new_content_width, double new_content_height);

struct AdjustmentValues {
  double lower = 0;
  double upper = 0;
  double value = 0;
  double step_increment = 0;
  double page_increment = 0;
  double page_size = 0;
};

// What one scroll adjustment is configured to for a content extent, the
// widget's extent and the adjustment's current value.
AdjustmentValues adjustment_values(double content, double size, double current);

// The page the view counts as current: in the continuous modes the one with
// the largest vertical overlap with the viewport (the first of equals, 0 when
// none overlaps), else the remembered page.
std::uint32_t current_page(std::span<const layout::PageRect> rects, layout::ViewMode mode,
                           std::uint32_t current_page_index, const Viewport& viewport);

// The page a scroll to `page` makes current: the last page past the end;
// none for a document without pages.
std::optional<std::uint32_t> scroll_target(std::uint32_t page, std::size_t page_count);
// The vertical value that shows the page's top with 12 pixels of gap above.
double scroll_value_for(const layout::PageRect& page);
// The vertical value that puts a height on the page (points from its top, as
// a destination names it) at the viewport's top; without one (or with one
// that is not finite), the page's top as above. Heights past the page are
// held to it.
double scroll_value_for(const layout::PageRect& page, double zoom, std::optional<float> top);

// The page under a widget point and the point in page points; between pages
// the page whose vertical centre is nearest (the point then lies outside it).
std::optional<PagePoint> page_point_at(std::span<const layout::PageRect> rects, double zoom,
                                       const Viewport& viewport, double x, double y);

// As page_point_at, without the fallback: only a page whose half-open area
// holds the point.
std::optional<PagePoint> page_point_on_page(std::span<const layout::PageRect> rects, double zoom,
                                            const Viewport& viewport, double x, double y);

// A rectangle in page points as whole widget pixels, at least 1 × 1; none
// when the page is not laid out.
std::optional<IntRect> widget_rect_for(std::span<const layout::PageRect> rects, double zoom,
                                       const Viewport& viewport, std::uint32_t page,
                                       const Rect& rect);

}  // namespace zv::canvas
