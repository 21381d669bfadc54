// Pointer work on pages for the document view: the laid-out page under the
// pointer, the character under or nearest to a point, a text selection as a
// character range per page, its highlight rectangles and its plain text.
// Points and boxes are page view coordinates (points from the top-left corner
// of the displayed page, y downward) unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zvcore/pdfium/page_text.h"
#include "zvlogic/layout.h"

namespace zv::selection {

// One character of a page's PageText: a Unicode scalar value, its box and
// whether the renderer inserted it (with an empty box).
using PageChar = pdfium::PageChar;

struct CharPosition {
  std::uint32_t page = 0;
  std::uint64_t index = 0;
  bool operator==(const CharPosition&) const = default;
};

// Where a drag over text started (anchor) and where it is now (focus); the
// anchor may lie after the focus.
struct TextSelection {
  CharPosition anchor;
  CharPosition focus;
};

// Inclusive character indices on one page.
struct CharRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool operator==(const CharRange&) const = default;
};

struct HighlightRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const HighlightRect&) const = default;
};

// The first laid-out page holding the point (widget pixels); left and top
// edges are inside, right and bottom edges outside.
std::optional<layout::PageRect> rect_at_point(std::span<const layout::PageRect> rects, double x,
                                              double y);

// The character whose box holds the point, else the nearest one on the line
// through the point; none off every line.
std::optional<std::size_t> char_on_line_at_point(std::span<const PageChar> chars, double px,
                                                 double py);

// As char_on_line_at_point, falling back to the nearest character of the
// page, vertical distance weighing four times the horizontal.
std::optional<std::size_t> char_at_point(std::span<const PageChar> chars, double px, double py);

// The part of the selection on page `page` of `count` characters.
std::optional<CharRange> char_range_on_page(const TextSelection& selection, std::uint32_t page,
                                            std::uint64_t count);

// The characters from a to b (either order, both included) as UTF-8, without
// carriage returns and non-characters; generated line breaks are kept.
std::string selected_text(std::span<const PageChar> chars, std::uint64_t a, std::uint64_t b);

// The boxes of the characters from a to b merged into one rectangle per run
// on a line.
std::vector<HighlightRect> selection_rects(std::span<const PageChar> chars, std::uint64_t a,
                                           std::uint64_t b);

}  // namespace zv::selection
