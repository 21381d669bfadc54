#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

#include "zvlogic/view/thumbnails.h"

namespace zv::document {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Pages = std::vector<std::uint32_t>;

TEST(RailThumbnails, RowInViewWhenAnyPixelShows) {
  struct Case {
    RailRow row;
    bool want;
  };
  const Case cases[] = {
      {{0, 0, 170, 600, true}, true},
      {{0, -169, 170, 600, true}, true},   // one pixel left at the top
      {{0, -170, 170, 600, true}, false},  // just above
      {{0, 599, 170, 600, true}, true},    // one pixel at the bottom
      {{0, 600, 170, 600, true}, false},   // just below
      {{0, 100, 170, 600, false}, false},  // bound but not shown
      {{0, 100, 0, 600, true}, false},     // not laid out yet
      {{0, kNaN, 170, 600, true}, false},
      {{0, 100, 170, 0, true}, false},  // the list has no height
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row_in_view(c.row), c.want) << c.row.top << " + " << c.row.height << " shown "
                                          << c.row.shown << " in " << c.row.view_height;
  }
}

TEST(RailThumbnails, OnlyRowsInViewRenderAfterTheCanvasAsked) {
  // Eight bound rows 190 px apart in a list 600 px high: rows 0 to 3 show,
  // the others wait below.
  std::vector<RailRow> rows;
  for (std::uint32_t p = 0; p < 8; ++p) rows.push_back({p, 6 + 190.0 * p, 170, 600, true});
  struct Case {
    const char* what;
    std::vector<RailRow> rows;
    bool canvas_asked;
    std::set<std::uint32_t> cached;
    Pages in_flight;
    Pages request;
    Pages cancel;
  };
  std::vector<RailRow> shuffled = {rows[3], rows[6], rows[0], rows[2], rows[1]};
  // A second list over the same pages shows page 0 too.
  std::vector<RailRow> twice = {rows[0], {0, 200, 170, 300, true}, rows[1]};
  std::vector<RailRow> scrolled;  // the view moved down by three rows
  for (RailRow r : rows) {
    r.top -= 3 * 190.0;
    scrolled.push_back(r);
  }
  const Case cases[] = {
      {"first frame", rows, true, {}, {}, {0, 1, 2, 3}, {}},
      {"canvas not drawn yet", rows, false, {}, {}, {}, {}},
      {"kept images and renders on their way", rows, true, {1}, {2}, {0, 3}, {}},
      {"top to bottom whatever the bind order", shuffled, true, {}, {}, {0, 1, 2, 3}, {}},
      {"a page bound twice asks once", twice, true, {}, {}, {0, 1}, {}},
      {"scrolled: the rows that left cancel",
       scrolled,
       true,
       {},
       {0, 1, 2, 3},
       {4, 5, 6},
       {0, 1, 2}},
      {"a render without any bound row cancels", rows, true, {}, {40}, {0, 1, 2, 3}, {40}},
      {"cancels even before the canvas asked", scrolled, false, {}, {0, 4}, {}, {0}},
      {"nothing bound", {}, true, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const ThumbnailWork work = thumbnail_work(
        c.rows, c.canvas_asked, [&](std::uint32_t p) { return c.cached.contains(p); }, c.in_flight);
    EXPECT_EQ(work.request, c.request) << c.what;
    EXPECT_EQ(work.cancel, c.cancel) << c.what;
  }
}

}  // namespace
}  // namespace zv::document
