// The thumbnail rail and the page operations as data: thumbnail sizes and
// render scales, the page an item names, the new order of a move, the
// selection kept across it, and the pages an extract drops.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zvlogic/layout.h"

namespace zv::document {

inline constexpr double kThumbnailWidth = 112.0;
inline constexpr std::int32_t kThumbnailDefaultHeight = 158;
// Very tall pages would otherwise ask for rows and images hundreds of
// thousands of pixels high.
inline constexpr double kThumbnailMaxHeight = 448.0;

// The picture's height request for a page size: its height at 112 pixels
// wide, truncated, within 0 … 448; 158 for an unknown size.
std::int32_t thumbnail_height_request(std::optional<layout::PageSize> size);

// The render scale of a thumbnail at the root's scale factor: 112 logical
// pixels wide (595 points assumed for an unknown size), lowered so the image
// is at most 448 logical pixels high. None when no positive finite scale
// exists.
std::optional<float> thumbnail_scale(std::optional<layout::PageSize> size, int scale_factor);

// The page index a rail item or page-number label names: an unsigned
// decimal with an optional leading "+".
std::optional<std::uint32_t> parse_page_number(std::string_view text);

// Move directions of the page actions and of a drop on the rail.
enum class MoveDirection : std::uint32_t { Up = 0, Down = 1, Start = 2, End = 3, ToTarget = 4 };

// The new order (for each new position, the old page) that moves the
// selected pages as one block; none when nothing moves.
std::optional<std::vector<std::uint32_t>> move_order(std::uint32_t page_count,
                                                     std::span<const std::uint32_t> selected,
                                                     MoveDirection direction, std::uint32_t target);

// The positions of the new order whose old page was selected, ascending.
std::vector<std::uint32_t> moved_selection(std::span<const std::uint32_t> new_order,
                                           std::span<const std::uint32_t> selected);

// Whether deleting the selection may start: some pages, never all.
bool can_delete(std::size_t selected, std::uint32_t page_count);

// The 1-based page numbers an extract removes from a copy: every page not
// selected, ascending.
std::vector<std::uint32_t> extract_drop_list(std::uint32_t page_count,
                                             std::span<const std::uint32_t> selected);

// Centring one page on the printable area at the largest size that fits,
// rendered at 300 pixels per printed inch.
struct PrintPlacement {
  double fit = 1;
  float scale = 1;  // render scale, pixels per point
  double offset_x = 0;
  double offset_y = 0;
};
PrintPlacement print_placement(layout::PageSize page, double area_width, double area_height,
                               double dpi);

}  // namespace zv::document
