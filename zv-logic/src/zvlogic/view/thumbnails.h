// Which thumbnails of the rail render now. The list keeps far more rows
// bound than the user can see (GTK 4.8 about two hundred), so a bound row
// waits until it is in view; a render whose rows all left the view is
// cancelled. Nothing starts before the page canvas has asked for the
// content's first pages, so the thumbnails queue behind them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zv::document {

// A bound row: its page and where its picture stands, in pixels from the
// top of its list's visible area, which is `view_height` high. A row that
// is not shown (unmapped or not yet laid out) has `shown` false.
struct RailRow {
  std::uint32_t page = 0;
  double top = 0;
  double height = 0;
  double view_height = 0;
  bool shown = false;
};

struct ThumbnailWork {
  std::vector<std::uint32_t> request;  // top to bottom, each page once
  std::vector<std::uint32_t> cancel;   // ascending
};

// Whether a row shows any of its pixels.
bool row_in_view(const RailRow& row);

// The renders to start and to cancel: pages of rows in view that have no
// image and no render yet (none while `canvas_asked` is false), and pages
// in flight of which no row is in view.
ThumbnailWork thumbnail_work(std::span<const RailRow> rows, bool canvas_asked,
                             const std::function<bool(std::uint32_t)>& cached,
                             std::span<const std::uint32_t> in_flight);

}  // namespace zv::document
