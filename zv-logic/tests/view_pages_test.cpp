/*
 * Checks the arithmetic behind a document's page list and its printing: thumbnail sizes, typed
 * page numbers, moving, deleting and extracting pages, and placing a page on paper. Page moves
 * work on plain indices: move_order turns a selection into a new order, and moved_selection uses
 * such an order to find where the selected pages went. Several functions answer with an empty
 * optional when the input is unusable or nothing would change, so the result has to be tested
 * before it is read.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "zvlogic/view/pages.h"

namespace zv::document {
namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();
using layout::PageSize;
using Order = std::vector<std::uint32_t>;

TEST(Rail, ThumbnailHeightHeldTo448) {
  struct Case {
    std::optional<PageSize> size;
    std::int32_t want;
  };
  // The height is 112 × page height / page width, cut to whole rows and held between 0 and 448.
  // For 612 × 792 that is 144.9, so 144. The two NaN rows differ: a NaN width ends at the cap, a
  // NaN height at 0.
  const Case cases[] = {
      {std::nullopt, 158},       {PageSize{612, 792}, 144}, {PageSize{792, 612}, 86},
      {PageSize{2, 14400}, 448},  // would be 806,400 rows tall
      {PageSize{0, 100}, 448},   {PageSize{0, 0}, 0},       {PageSize{kNaNf, 100}, 448},
      {PageSize{100, kNaNf}, 0}, {PageSize{100, -50}, 0},   {PageSize{1e38f, 1e38f}, 112},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thumbnail_height_request(c.size), c.want)
        << (c.size ? c.size->width : -1) << " x " << (c.size ? c.size->height : -1);
  }
}

TEST(Rail, ThumbnailScaleHeldTo448) {
  struct Case {
    std::optional<PageSize> size;
    int factor;
    float want;
  };
  // The scale is the smaller of 112 / width and 448 / height, times the factor. For 2 × 14400 the
  // width would allow 56, so the height decides with 448 / 14400. A factor of 0 counts as 1, a
  // missing size as 595 wide, and a width of 0 as 1, which gives 112.
  const Case cases[] = {
      {PageSize{612, 792}, 1, 112.0f / 612},
      {PageSize{612, 792}, 2, 224.0f / 612},
      {PageSize{612, 792}, 0, 112.0f / 612},
      {std::nullopt, 1, 112.0f / 595},
      {PageSize{2, 14400}, 1, 448.0f / 14400},
      {PageSize{2, 14400}, 2, 896.0f / 14400},
      {PageSize{0, 0}, 1, 112.0f},
  };
  for (const Case& c : cases) {
    const auto s = thumbnail_scale(c.size, c.factor);
    // The test must stop here when there is no scale, since the next line dereferences it.
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(*s, c.want);
  }
  // 112 / infinity is 0, which is no usable scale, so nothing is returned.
  EXPECT_FALSE(thumbnail_scale(PageSize{kInff, 10}, 1));
  // A tall page's thumbnail stays within 112 × 448 logical pixels.
  const float s = *thumbnail_scale(PageSize{2, 14400}, 2);
  // The slack of 0.01 absorbs float rounding, as 14400 × (896 / 14400) need not come back as
  // exactly 896.
  EXPECT_LE(14400 * s, 896.0f + 0.01f);
}

TEST(Rail, PageNumbers) {
  // Zero parses, so a returned number may still lie outside the document. One leading plus is
  // accepted, but spaces and trailing text are not. 4294967296 is one more than 32 bits hold and
  // is refused, not wrapped to 0.
  EXPECT_EQ(parse_page_number("0"), 0u);
  EXPECT_EQ(parse_page_number("+12"), 12u);
  EXPECT_EQ(parse_page_number("4294967295"), 4294967295u);
  EXPECT_EQ(parse_page_number("4294967296"), std::nullopt);
  EXPECT_EQ(parse_page_number("-1"), std::nullopt);
  EXPECT_EQ(parse_page_number("+"), std::nullopt);
  EXPECT_EQ(parse_page_number("++1"), std::nullopt);
  EXPECT_EQ(parse_page_number("1a"), std::nullopt);
  EXPECT_EQ(parse_page_number(" 1"), std::nullopt);
  EXPECT_EQ(parse_page_number(""), std::nullopt);
}

TEST(PageOperations, MoveOrders) {
  struct Case {
    std::vector<std::uint32_t> selected;
    MoveDirection d;
    std::uint32_t target;
    std::optional<Order> want;
  };
  // Position i of an order holds the old index of the page that ends up there. The selected pages
  // are gathered into one ascending block, so {1, 5} moved up becomes 1, 5 ahead of page 0, and a
  // repeated 5 counts once. ToTarget puts the block just before the target: {2, 3} dropped on 7
  // follows 4, 5, 6.
  const Case cases[] = {
      {{2, 3}, MoveDirection::Up, 0, Order{0, 2, 3, 1, 4, 5, 6, 7, 8, 9}},
      {{2, 3}, MoveDirection::Down, 0, Order{0, 1, 4, 2, 3, 5, 6, 7, 8, 9}},
      {{2, 3}, MoveDirection::Start, 0, Order{2, 3, 0, 1, 4, 5, 6, 7, 8, 9}},
      {{2, 3}, MoveDirection::End, 0, Order{0, 1, 4, 5, 6, 7, 8, 9, 2, 3}},
      {{2, 3}, MoveDirection::ToTarget, 7, Order{0, 1, 4, 5, 6, 2, 3, 7, 8, 9}},
      {{1, 5}, MoveDirection::Up, 0, Order{1, 5, 0, 2, 3, 4, 6, 7, 8, 9}},
      {{5, 1, 5}, MoveDirection::Up, 0, Order{1, 5, 0, 2, 3, 4, 6, 7, 8, 9}},
      // A drop on the last page leaves it after the moved pages.
      {{0}, MoveDirection::ToTarget, 9, Order{1, 2, 3, 4, 5, 6, 7, 8, 0, 9}},
      // Identity orders change nothing.
      {{0, 1}, MoveDirection::Up, 0, std::nullopt},
      {{8, 9}, MoveDirection::Down, 0, std::nullopt},
      {{2, 3}, MoveDirection::ToTarget, 3, std::nullopt},
      {{}, MoveDirection::Up, 0, std::nullopt},
      {{10, 11}, MoveDirection::Start, 0, std::nullopt},  // past the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(move_order(10, c.selected, c.d, c.target), c.want)
        << int(c.d) << " first " << (c.selected.empty() ? -1 : int(c.selected[0]));
  }
  // In a document without pages even index 0 is past the end.
  EXPECT_EQ(move_order(0, std::vector<std::uint32_t>{0}, MoveDirection::ToTarget, 0), std::nullopt);
}

TEST(PageOperations, SelectionFollowsTheMovedPages) {
  const Order order{0, 1, 4, 5, 6, 2, 3, 7, 8, 9};
  // Old pages 2 and 3 sit at positions 5 and 6 of the order. The result is ascending although the
  // selection was given as 3, 2.
  EXPECT_EQ(moved_selection(order, std::vector<std::uint32_t>{3, 2}), (Order{5, 6}));
  EXPECT_EQ(moved_selection(order, std::vector<std::uint32_t>{}), Order{});
}

TEST(PageOperations, DeleteAndExtract) {
  // The first argument is how many pages are selected, the second how many exist. At least one
  // must be selected and at least one must remain.
  EXPECT_TRUE(can_delete(1, 10));
  EXPECT_TRUE(can_delete(9, 10));
  EXPECT_FALSE(can_delete(10, 10));
  EXPECT_FALSE(can_delete(0, 10));
  EXPECT_FALSE(can_delete(1, 1));
  // Pages 2 and 4 (indices 1 and 3) of five: pages 1, 3 and 5 go.
  EXPECT_EQ(extract_drop_list(5, std::vector<std::uint32_t>{3, 1}), (Order{1, 3, 5}));
  EXPECT_EQ(extract_drop_list(3, std::vector<std::uint32_t>{0, 1, 2}), Order{});
}

TEST(Printing, PlacementCentresAndRendersAt300Dpi) {
  // An area twice the page both ways.
  auto p = print_placement({100, 200}, 200, 400, 72);
  // The fit is the smaller of 200 / 100 and 400 / 200. The scale is then fit × 300 / resolution,
  // here 2 × 300 / 72.
  EXPECT_DOUBLE_EQ(p.fit, 2);
  EXPECT_FLOAT_EQ(p.scale, 600.0f / 72);
  EXPECT_DOUBLE_EQ(p.offset_x, 0);
  EXPECT_DOUBLE_EQ(p.offset_y, 0);
  // A wide area: the page is centred horizontally.
  p = print_placement({100, 100}, 559, 300, 72);
  // The height decides, as 300 / 100 is less than 559 / 100. The page becomes 300 wide, and half
  // of the remaining 259 goes to the left.
  EXPECT_DOUBLE_EQ(p.fit, 3);
  EXPECT_DOUBLE_EQ(p.offset_x, (559 - 300) / 2.0);
  // A resolution below 1 dpi renders at 300 × fit.
  p = print_placement({100, 100}, 100, 100, 0.5);
  // The resolution is raised to 1 before the division; 0.5 itself would give 600.
  EXPECT_FLOAT_EQ(p.scale, 300);
  // Zero-sized pages give a usable scale.
  p = print_placement({0, 0}, 100, 100, 72);
  EXPECT_FLOAT_EQ(p.scale, 0.1f);
}

}  // namespace
}  // namespace zv::document
