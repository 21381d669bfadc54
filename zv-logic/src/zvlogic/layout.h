// Where the pages of a document stand in the page canvas, and the zooms that
// make them fit. Pure functions: no toolkit, no engine.
//
// Page sizes are in points; a zoom is widget pixels per point; every output
// coordinate is in widget pixels of the canvas's content area, origin at its
// top-left corner, y downward. Page indices are 0-based.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zvcore/pdfium/document.h"

namespace zv::layout {

// A page's displayed size in points, as the engine's OpenedDocument lists them.
using PageSize = pdfium::PageSize;

enum class ViewMode : std::uint8_t {
  Single = 0,
  Continuous = 1,
  TwoUp = 2,
  TwoUpContinuous = 3,
};

// The mode action's state strings: "single", "continuous", "two-up",
// "two-up-continuous".
std::string_view view_mode_state(ViewMode mode);
std::optional<ViewMode> view_mode_from_state(std::string_view state);

// The gap between pages, between spreads, above the first spread and at the
// sides.
inline constexpr double kGap = 12.0;
// Room kept above and below a page fitted to the viewport's height.
inline constexpr double kFitMarginY = 24.0;
inline constexpr double kMinZoom = 0.1;
inline constexpr double kMaxZoom = 64.0;
inline constexpr double kFallbackZoom = 1.0;

// The pages shown side by side in one row, left to right.
using Spread = std::vector<std::uint32_t>;

struct PageRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::uint32_t page = 0;
  bool operator==(const PageRect&) const = default;
};

struct PageLayout {
  std::vector<PageRect> rects;  // spread by spread, left to right
  double content_width = 0;
  double content_height = 0;
};

// The cover flag puts page 0 in a spread of its own in the two-up modes.
std::vector<Spread> spreads(bool cover, ViewMode mode, std::uint32_t page_count);

// The spread holding the page; 0 when none does.
std::size_t spread_of_page(bool cover, ViewMode mode, std::uint32_t page_count, std::uint32_t page);

// The first page of the next (forward) or previous spread; none at either end.
std::optional<std::uint32_t> neighbor_spread_page(bool cover, ViewMode mode,
                                                  std::uint32_t page_count, std::uint32_t page,
                                                  bool forward);

// The zoom at which the widest spread fills the viewport width.
double fit_width_zoom(std::span<const PageSize> sizes, bool cover, ViewMode mode,
                      double viewport_width);

// The zoom at which the current page's spread fits the viewport.
double fit_page_zoom(std::span<const PageSize> sizes, bool cover, ViewMode mode,
                     std::uint32_t current_page, double viewport_width, double viewport_height);

// Lays out every spread in the continuous modes, else the current page's.
PageLayout layout_pages(std::span<const PageSize> sizes, bool cover, ViewMode mode,
                        std::uint32_t current_page, double zoom, double viewport_width);

}  // namespace zv::layout
