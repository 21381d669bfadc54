/*
 * Compares the rows in view with the renders under way and returns the difference as pages to
 * request and pages to cancel. It keeps nothing between calls, so the caller passes the current
 * state each time and carries out the result. Cancelling does not depend on whether the canvas has
 * asked.
 */
#include "zvlogic/view/thumbnails.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace zv::document {

bool row_in_view(const RailRow& row) {
  // Written as !(x > 0) so that NaN is refused too.
  if (!row.shown || !(row.height > 0) || !(row.view_height > 0)) return false;
  if (!std::isfinite(row.top) || !std::isfinite(row.height)) return false;
  // A row that only touches an edge shows no pixel and does not count.
  return row.top < row.view_height && row.top + row.height > 0;
}

ThumbnailWork thumbnail_work(std::span<const RailRow> rows, bool canvas_asked,
                             const std::function<bool(std::uint32_t)>& cached,
                             std::span<const std::uint32_t> in_flight) {
  std::vector<const RailRow*> seen;
  std::unordered_set<std::uint32_t> seen_pages;
  for (const RailRow& row : rows) {
    if (row_in_view(row)) {
      seen.push_back(&row);
      seen_pages.insert(row.page);
    }
  }
  // Row_in_view let only finite tops through; a NaN would break the ordering this sort needs.
  std::stable_sort(seen.begin(), seen.end(),
                   [](const RailRow* a, const RailRow* b) { return a->top < b->top; });
  ThumbnailWork work;
  const std::unordered_set<std::uint32_t> flying(in_flight.begin(), in_flight.end());
  if (canvas_asked) {
    std::unordered_set<std::uint32_t> asked;
    for (const RailRow* row : seen) {
      if (flying.contains(row->page) || cached(row->page)) continue;
      // A page with several rows in view is requested once, at its topmost row.
      if (asked.insert(row->page).second) work.request.push_back(row->page);
    }
  }
  for (std::uint32_t page : flying) {
    if (!seen_pages.contains(page)) work.cancel.push_back(page);
  }
  // The set has no fixed order, so sorting makes the result repeatable.
  std::sort(work.cancel.begin(), work.cancel.end());
  return work;
}

}  // namespace zv::document
