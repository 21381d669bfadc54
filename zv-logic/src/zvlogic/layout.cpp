/*
 * Works out which pages share a row, the zoom that makes them fit and the rectangle of each page
 * shown. spreads builds the rows while spread_of_page finds a page's row by arithmetic alone; the
 * two must group pages alike, because navigation, fitting and layout use the result of one as an
 * index into the other. Gaps are in pixels and do not scale with the zoom, so the fits subtract
 * them before dividing by page sizes. No state is kept between calls.
 */
#include "zvlogic/layout.h"

#include <algorithm>
#include <cmath>

namespace zv::layout {
namespace {

bool is_two_up(ViewMode mode) {
  return mode == ViewMode::TwoUp || mode == ViewMode::TwoUpContinuous;
}

bool is_continuous(ViewMode mode) {
  return mode == ViewMode::Continuous || mode == ViewMode::TwoUpContinuous;
}

std::uint32_t page_count_of(std::span<const PageSize> sizes) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(sizes.size(), UINT32_MAX));
}

// Raised to the minimum first, then lowered to the maximum; a value that is
// not finite gives the fallback.
double clamp_zoom(double z) {
  if (!std::isfinite(z)) return kFallbackZoom;
  // 0.02 becomes 0.1 and 200 becomes 64; the negative zoom of a viewport narrower than its gaps
  // also ends at 0.1.
  return std::min(std::max(z, kMinZoom), kMaxZoom);
}

// The spread holding page min(current, n - 1).
const Spread* current_spread(const std::vector<Spread>& all, bool cover, ViewMode mode,
                             std::uint32_t n, std::uint32_t current) {
  if (all.empty()) return nullptr;
  // An index past the end means the last page; the test for zero keeps n - 1 from wrapping.
  std::uint32_t page = n == 0 ? 0 : std::min(current, n - 1);
  return &all[spread_of_page(cover, mode, n, page)];
}

}  // namespace

std::string_view view_mode_state(ViewMode mode) {
  switch (mode) {
    case ViewMode::Single:
      return "single";
    case ViewMode::Continuous:
      return "continuous";
    case ViewMode::TwoUp:
      return "two-up";
    case ViewMode::TwoUpContinuous:
      return "two-up-continuous";
  }
  return "single";
}

// Compares against view_mode_state, so the two directions cannot drift apart.
std::optional<ViewMode> view_mode_from_state(std::string_view state) {
  for (ViewMode m :
       {ViewMode::Single, ViewMode::Continuous, ViewMode::TwoUp, ViewMode::TwoUpContinuous}) {
    if (view_mode_state(m) == state) return m;
  }
  return std::nullopt;
}

// Five pages in two-up give {0,1} {2,3} {4}, and with the cover {0} {1,2} {3,4}. Outside the
// two-up modes the cover flag has no effect. No spread is ever empty, which layout_pages and
// front() rely on.
std::vector<Spread> spreads(bool cover, ViewMode mode, std::uint32_t n) {
  std::vector<Spread> out;
  if (!is_two_up(mode)) {
    out.reserve(n);
    for (std::uint32_t p = 0; p < n; ++p) out.push_back({p});
    return out;
  }
  std::uint32_t p = 0;
  if (cover && n > 0) {
    out.push_back({0});
    p = 1;
  }
  for (; p < n; p += 2) {
    if (p + 1 < n) {
      out.push_back({p, p + 1});
    } else {
      out.push_back({p});
    }
    if (p + 1 >= n) break;  // keeps p + 2 from wrapping at the top of the range
  }
  return out;
}

std::size_t spread_of_page(bool cover, ViewMode mode, std::uint32_t n, std::uint32_t page) {
  if (page >= n) return 0;
  if (!is_two_up(mode)) return page;
  // With the cover, page 4 gives 1 + 3 / 2 = 2, the third spread {3,4}.
  if (cover) return page == 0 ? 0 : 1 + (page - 1) / 2;
  return page / 2;
}

std::optional<std::uint32_t> neighbor_spread_page(bool cover, ViewMode mode, std::uint32_t n,
                                                  std::uint32_t page, bool forward) {
  std::vector<Spread> all = spreads(cover, mode, n);
  // A page out of range counts as being in the first spread, so forward leads to the second and
  // backward to none.
  std::size_t s = spread_of_page(cover, mode, n, page);
  if (forward) {
    if (s + 1 < all.size()) return all[s + 1].front();
    return std::nullopt;
  }
  if (s > 0 && s - 1 < all.size()) return all[s - 1].front();
  return std::nullopt;
}

double fit_width_zoom(std::span<const PageSize> sizes, bool cover, ViewMode mode,
                      double viewport_width) {
  std::uint32_t n = page_count_of(sizes);
  std::vector<Spread> all = spreads(cover, mode, n);
  if (all.empty()) return kFallbackZoom;
  double widest = 0;
  std::size_t most_pages = 0;
  for (const Spread& spread : all) {
    double sum = 0;
    for (std::uint32_t p : spread) sum += static_cast<double>(sizes[p].width);
    if (sum > widest) widest = sum;  // a sum that is not a number never compares greater
    // The largest page count may come from another spread than the widest one; gaps are then taken
    // off for the larger count.
    most_pages = std::max(most_pages, spread.size());
  }
  if (widest <= 0) return kFallbackZoom;
  // One gap on each side and one between pages: two pages of 600 points in a viewport of 1236 give
  // (1236 - 36) / 1200 = 1.
  double z = (viewport_width - static_cast<double>(most_pages + 1) * kGap) / widest;
  return clamp_zoom(z);
}

double fit_page_zoom(std::span<const PageSize> sizes, bool cover, ViewMode mode,
                     std::uint32_t current_page, double viewport_width, double viewport_height) {
  std::uint32_t n = page_count_of(sizes);
  std::vector<Spread> all = spreads(cover, mode, n);
  const Spread* spread = current_spread(all, cover, mode, n, current_page);
  if (spread == nullptr) return kFallbackZoom;
  double sum_width = 0;
  double max_height = 0;
  for (std::uint32_t p : *spread) {
    sum_width += static_cast<double>(sizes[p].width);
    double h = sizes[p].height;
    if (!std::isnan(h) && h > max_height) max_height = h;
  }
  // Guards the divisions below. A width sum that is not a number passes this test, and the height
  // alone then decides the zoom.
  if (sum_width <= 0 || max_height <= 0) return kFallbackZoom;
  double zw = (viewport_width - static_cast<double>(spread->size() + 1) * kGap) / sum_width;
  double zh = (viewport_height - kFitMarginY) / max_height;
  // fmin takes the other value when one is not a number.
  return clamp_zoom(std::fmin(zw, zh));
}

PageLayout layout_pages(std::span<const PageSize> sizes, bool cover, ViewMode mode,
                        std::uint32_t current_page, double zoom, double viewport_width) {
  std::uint32_t n = page_count_of(sizes);
  std::vector<Spread> all = spreads(cover, mode, n);
  std::vector<Spread> shown;
  if (is_continuous(mode)) {
    shown = std::move(all);
  } else if (const Spread* s = current_spread(all, cover, mode, n, current_page)) {
    shown.push_back(*s);
  }

  PageLayout out;
  if (shown.empty()) {
    out.content_width = std::isnan(viewport_width) ? 24.0 : std::max(24.0, viewport_width);
    out.content_height = kGap;
    return out;
  }

  auto spread_width = [&](const Spread& spread) {
    // The sides are left out here; content_width adds them as 2 * kGap.
    double w = static_cast<double>(spread.size() - 1) * kGap;
    for (std::uint32_t p : spread) w += static_cast<double>(sizes[p].width) * zoom;
    return w;
  };

  double widest = 0;
  for (const Spread& spread : shown) {
    double w = spread_width(spread);
    if (w > widest) widest = w;
  }
  double content_width = 2 * kGap + widest;
  // Widened to the viewport so that narrow rows stand centred in it.
  if (!std::isnan(viewport_width)) content_width = std::max(content_width, viewport_width);

  double y = kGap;
  for (const Spread& spread : shown) {
    double row_height = 0;
    for (std::uint32_t p : spread) {
      double h = static_cast<double>(sizes[p].height) * zoom;
      if (!std::isnan(h) && h > row_height) row_height = h;
    }
    double x;
    // A document of a single page is centred like any other row, as there is no pair to line up
    // with.
    if (is_two_up(mode) && n >= 2 && spread.size() == 1) {
      // A lone page takes the left slot of a pair of its own width, or the
      // right one when it is the cover.
      double w = static_cast<double>(sizes[spread.front()].width) * zoom;
      // In a content width of 1000, a lone page 300 wide starts at (1000 - 612) / 2 = 194, and as
      // the cover at 194 + 312 = 506.
      x = (content_width - (2 * w + kGap)) / 2;
      if (cover && spread.front() == 0) x += w + kGap;
    } else {
      x = (content_width - spread_width(spread)) / 2;
    }
    for (std::uint32_t p : spread) {
      double w = static_cast<double>(sizes[p].width) * zoom;
      double h = static_cast<double>(sizes[p].height) * zoom;
      // A page lower than its row is centred in it: 600 high in a row of 800 starting at 12, it
      // stands at y 112.
      out.rects.push_back({x, y + (row_height - h) / 2, w, h, p});
      x += w + kGap;
    }
    y += row_height + kGap;
  }
  out.content_width = content_width;
  // y already includes the gap below the last row.
  out.content_height = std::max(y, kGap);
  return out;
}

}  // namespace zv::layout
