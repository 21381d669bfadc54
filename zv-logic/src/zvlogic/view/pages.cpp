/*
 * Computes thumbnail sizes, page orders and print placement from plain numbers, without keeping
 * state. Page operations use 0-based indices, except that extract_drop_list returns 1-based
 * numbers. move_order builds a list of old pages by new position, and moved_selection reads that
 * same list to find where the selected pages ended up. Selections may arrive unsorted, since each
 * function that searches one sorts its own copy first.
 */
#include "zvlogic/view/pages.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "zvlogic/view/canvas.h"

namespace zv::document {

std::int32_t thumbnail_height_request(std::optional<layout::PageSize> size) {
  if (!size) return kThumbnailDefaultHeight;
  // A page of 595 × 842 points gives 842 × 112 / 595 = 158.5, truncated to 158, the same as the
  // default for an unknown size.
  const double h = double(size->height) * kThumbnailWidth / canvas::page_extent(size->width);
  return std::clamp(canvas::trunc_i32(h), 0, static_cast<std::int32_t>(kThumbnailMaxHeight));
}

std::optional<float> thumbnail_scale(std::optional<layout::PageSize> size, int scale_factor) {
  const double s = std::max(scale_factor, 1);
  double w = canvas::kFallbackPageWidth;
  double h = 1.0;
  if (size) {
    w = size->width;
    h = size->height;
  }
  // The smaller scale satisfies both limits. For 595 × 842 at scale factor 2, the width allows 224
  // / 595 = 0.38 and the height 896 / 842 = 1.06, so the width decides.
  return canvas::render_scale_value(std::min(s * kThumbnailWidth / canvas::page_extent(w),
                                             s * kThumbnailMaxHeight / canvas::page_extent(h)));
}

std::optional<std::uint32_t> parse_page_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // After one optional plus sign a digit must follow, so "++5" and "-5" are refused.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be consumed, which refuses "12a"; a number too large for 32 bits, such as
  // 4294967296, fails through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::vector<std::uint32_t>> move_order(std::uint32_t page_count,
                                                     std::span<const std::uint32_t> selected,
                                                     MoveDirection direction,
                                                     std::uint32_t target) {
  if (page_count == 0 || selected.empty()) return std::nullopt;
  std::vector<std::uint32_t> moved;
  for (std::uint32_t p : selected) {
    if (p < page_count) moved.push_back(p);
  }
  // The merge walk below needs ascending pages without duplicates, and the reserve subtracts their
  // count from page_count.
  std::sort(moved.begin(), moved.end());
  moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
  if (moved.empty()) return std::nullopt;

  std::vector<std::uint32_t> rest;
  rest.reserve(page_count - moved.size());
  for (std::uint32_t p = 0, m = 0; p < page_count; ++p) {
    if (m < moved.size() && moved[m] == p) {
      ++m;
    } else {
      rest.push_back(p);
    }
  }
  // Counts the unselected pages before page x, which is also the place in rest where a block would
  // go to stand just before x.
  const auto below = [&](std::uint32_t x) {
    return static_cast<std::size_t>(std::lower_bound(rest.begin(), rest.end(), x) - rest.begin());
  };
  std::size_t at = 0;
  switch (direction) {
    case MoveDirection::Up:
      // With 5 pages and {2, 3} selected, rest is {0, 1, 4} and below(2) is 2, so the block goes
      // in at 1: 0, 2, 3, 1, 4. The max keeps a block already at the front from wrapping below 0.
      at = std::max<std::size_t>(below(moved.front()), 1) - 1;
      break;
    case MoveDirection::Down:
      at = below(moved.back()) + 1;
      break;
    case MoveDirection::Start:
      at = 0;
      break;
    case MoveDirection::End:
      at = rest.size();
      break;
    case MoveDirection::ToTarget:
      at = below(target);
      break;
  }
  // Moving down from the end asks for one place more than rest has, and the iterators below must
  // stay within it.
  at = std::min(at, rest.size());

  std::vector<std::uint32_t> order(rest.begin(), rest.begin() + at);
  order.insert(order.end(), moved.begin(), moved.end());
  order.insert(order.end(), rest.begin() + at, rest.end());
  bool identity = true;
  for (std::uint32_t i = 0; i < order.size() && identity; ++i) identity = order[i] == i;
  // The order can be unchanged even with a valid selection, for example when page 0 alone is moved
  // to the start.
  if (identity) return std::nullopt;
  return order;
}

namespace {

std::vector<std::uint32_t> sorted(std::span<const std::uint32_t> pages) {
  std::vector<std::uint32_t> out(pages.begin(), pages.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<std::uint32_t> moved_selection(std::span<const std::uint32_t> new_order,
                                           std::span<const std::uint32_t> selected) {
  const auto chosen = sorted(selected);
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < new_order.size(); ++i) {
    // Tests the old page but stores its new position: order 0, 2, 3, 1, 4 with {2, 3} selected
    // gives {1, 2}.
    if (std::binary_search(chosen.begin(), chosen.end(), new_order[i])) out.push_back(i);
  }
  return out;
}

bool can_delete(std::size_t selected, std::uint32_t page_count) {
  return selected > 0 && selected < page_count;
}

std::vector<std::uint32_t> extract_drop_list(std::uint32_t page_count,
                                             std::span<const std::uint32_t> selected) {
  const auto chosen = sorted(selected);
  std::vector<std::uint32_t> out;
  for (std::uint32_t p = 0; p < page_count; ++p) {
    if (!std::binary_search(chosen.begin(), chosen.end(), p)) out.push_back(p + 1);
  }
  return out;
}

PrintPlacement print_placement(layout::PageSize page, double area_width, double area_height,
                               double dpi) {
  PrintPlacement out;
  const double fx = area_width / page.width;
  const double fy = area_height / page.height;
  // fy is NaN when both heights are 0; the width alone then sets the fit.
  out.fit = std::isnan(fy) ? fx : std::min(fx, fy);
  // fit is in device units per point, so dividing by dpi and multiplying by 300 gives pixels per
  // point. At 72 dpi and a fit of 1, that is 4.17.
  const double s = 300.0 * out.fit / std::max(dpi, 1.0);
  out.scale = static_cast<float>(std::isfinite(s) && s > 0.1 ? s : 0.1);
  // Halves the space left over on each axis. A 500 × 700 page on a 600 × 900 area has a fit of 1.2
  // and covers 600 × 840, so the offsets are 0 and 30.
  out.offset_x = (area_width - page.width * out.fit) / 2;
  out.offset_y = (area_height - page.height * out.fit) / 2;
  return out;
}

}  // namespace zv::document
