#include "zvlogic/selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zv::selection {
namespace {

PageChar ch(char32_t code, float x, float y, float w = 8, float h = 12) {
  return {static_cast<std::uint32_t>(code), x, y, w, h, false};
}
PageChar generated(char32_t code) {
  return {static_cast<std::uint32_t>(code), 0, 0, 0, 0, true};
}

// Line 1 (y 0 to 12): "ab" at x 0 to 18, a space with an empty box, "cd" at
// x 26 to 44. A generated line break. Line 2 (y 20 to 32): "efgh" from x 0.
std::vector<PageChar> two_lines() {
  return {ch('a', 0, 0),   ch('b', 10, 0),  {' ', 0, 0, 0, 0, false}, ch('c', 26, 0),
          ch('d', 36, 0),  generated('\n'), ch('e', 0, 20),           ch('f', 10, 20),
          ch('g', 20, 20), ch('h', 30, 20)};
}

TEST(SelectionHit, RectAtPoint) {
  const std::vector<layout::PageRect> rects = {{0, 0, 100, 100, 0}, {100, 0, 100, 100, 1}};
  struct Case {
    double x, y;
    std::optional<std::uint32_t> page;
  };
  const Case cases[] = {
      {100, 50, 1},  // the shared edge belongs to the page whose left edge it is
      {99.5, 50, 0},
      {0, 0, 0},
      {200, 50, std::nullopt},  // right edge outside
      {50, 100, std::nullopt},  // bottom edge outside
      {-1, 50, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = rect_at_point(rects, c.x, c.y);
    EXPECT_EQ(r ? std::optional(r->page) : std::nullopt, c.page) << c.x << "," << c.y;
  }
}

TEST(SelectionHit, CharacterUnderOrNearestToAPoint) {
  const std::vector<PageChar> chars = two_lines();
  struct Case {
    double x, y;
    std::optional<std::size_t> on_line;
    std::optional<std::size_t> nearest;
  };
  const Case cases[] = {
      {12, 5, 1, 1},                // inside b
      {18, 12, 1, 1},               // b's corner, edges included
      {21, 6, 1, 1},                // between the words, nearer to b
      {22, 6, 1, 1},                // halfway between: the earliest wins
      {24, 6, 3, 3},                // nearer to c
      {-5, 6, 0, 0},                // left margin: the line's first character
      {25, 35, std::nullopt, 8},    // a little below the last line, under g
      {5, 17, std::nullopt, 6},     // between the lines, nearer to line 2
      {5, 16, std::nullopt, 0},     // halfway: the earliest wins the tie
      {500, -40, std::nullopt, 4},  // far above and right: line 1's last character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(char_on_line_at_point(chars, c.x, c.y), c.on_line) << c.x << "," << c.y;
    EXPECT_EQ(char_at_point(chars, c.x, c.y), c.nearest) << c.x << "," << c.y;
  }
}

TEST(SelectionHit, NothingToHit) {
  const std::vector<PageChar> only_generated = {generated('\n'), generated(' ')};
  for (auto [x, y] : {std::pair{0.0, 0.0}, {5.0, 5.0}, {-3.0, 100.0}}) {
    EXPECT_EQ(char_at_point(only_generated, x, y), std::nullopt);
    EXPECT_EQ(char_at_point({}, x, y), std::nullopt);
  }
  const std::vector<PageChar> chars = two_lines();
  EXPECT_EQ(char_at_point(chars, std::nan(""), 5), 0u);  // still some character
  EXPECT_EQ(char_on_line_at_point(chars, 5, std::nan("")), std::nullopt);
}

TEST(SelectionRange, AcrossPages) {
  // Page 2 character 10 to page 4 character 3, dragged either way.
  for (bool reversed : {false, true}) {
    TextSelection s{{2, 10}, {4, 3}};
    if (reversed) std::swap(s.anchor, s.focus);
    EXPECT_EQ(char_range_on_page(s, 1, 40), std::nullopt);
    EXPECT_EQ(char_range_on_page(s, 2, 40), (CharRange{10, 39}));
    EXPECT_EQ(char_range_on_page(s, 3, 25), (CharRange{0, 24}));
    EXPECT_EQ(char_range_on_page(s, 4, 40), (CharRange{0, 3}));
    EXPECT_EQ(char_range_on_page(s, 5, 40), std::nullopt);
    EXPECT_EQ(char_range_on_page(s, 3, 0), std::nullopt);
    // The start is not clamped: past the page's last character, nothing.
    EXPECT_EQ(char_range_on_page(s, 2, 8), std::nullopt);
    // The end is: past the last character, up to it.
    EXPECT_EQ(char_range_on_page(s, 4, 2), (CharRange{0, 1}));
  }
  TextSelection one{{1, 5}, {1, 5}};
  EXPECT_EQ(char_range_on_page(one, 1, 9), (CharRange{5, 5}));
  TextSelection back{{1, 7}, {1, 2}};
  EXPECT_EQ(char_range_on_page(back, 1, 9), (CharRange{2, 7}));
}

TEST(SelectionText, PlainText) {
  const std::vector<PageChar> chars = {
      ch('A', 0, 0), ch('\r', 0, 0),   generated('\n'),   ch('B', 0, 0),    ch(0xFFFE, 0, 0),
      ch(0, 0, 0),   ch(0xFFFF, 0, 0), ch(0x1F600, 0, 0), ch(0xD800, 0, 0), ch(U'é', 0, 0)};
  EXPECT_EQ(selected_text(chars, 0, 3), "A\nB");
  EXPECT_EQ(selected_text(chars, 3, 0), "A\nB");
  EXPECT_EQ(selected_text(chars, 3, 99), "B\xF0\x9F\x98\x80\xEF\xBF\xBD\xC3\xA9");
  EXPECT_EQ(selected_text(chars, 10, 20), "");
  EXPECT_EQ(selected_text({}, 0, 0), "");
}

TEST(SelectionRects, MergedPerLineRun) {
  const std::vector<PageChar> chars = two_lines();
  // One line across an empty-box space: one rectangle.
  EXPECT_EQ(selection_rects(chars, 0, 4), (std::vector<HighlightRect>{{0, 0, 44, 12}}));
  // Two lines: one each; the generated break adds nothing.
  EXPECT_EQ(selection_rects(chars, 4, 7),
            (std::vector<HighlightRect>{{36, 0, 8, 12}, {0, 20, 18, 12}}));
  EXPECT_EQ(selection_rects(chars, 7, 4), selection_rects(chars, 4, 7));

  // A wide gap on one line (columns) splits it; a slightly taller neighbour
  // grows the rectangle to the union.
  const std::vector<PageChar> columns = {ch('a', 0, 0), ch('b', 10, -2, 8, 15), ch('c', 100, 0)};
  EXPECT_EQ(selection_rects(columns, 0, 2),
            (std::vector<HighlightRect>{{0, -2, 18, 15}, {100, 0, 8, 12}}));

  // A character left of the run by more than a point starts a new one.
  const std::vector<PageChar> backwards = {ch('a', 20, 0), ch('b', 10, 0)};
  EXPECT_EQ(selection_rects(backwards, 0, 1).size(), 2u);
}

}  // namespace
}  // namespace zv::selection
