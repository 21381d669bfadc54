/*
 * Maps pointer positions to pages and characters, and turns a selection into text and highlight
 * boxes. Hit testing yields character indices; two such positions form a selection, which is cut
 * to an inclusive index range for each page, and that range then selects the characters to copy or
 * highlight. Nothing is kept between calls, so indices are meaningful only against the character
 * list they came from.
 */
#include "zvlogic/selection.h"

#include <algorithm>
#include <cmath>

#include "zvcore/utf8.h"

namespace zv::selection {
namespace {

// Edges included; any comparison with a value that is not a number is false.
bool holds_y(const PageChar& c, double py) {
  return static_cast<double>(c.y) <= py &&
         py <= static_cast<double>(c.y) + static_cast<double>(c.height);
}

bool holds(const PageChar& c, double px, double py) {
  return static_cast<double>(c.x) <= px &&
         px <= static_cast<double>(c.x) + static_cast<double>(c.width) && holds_y(c, py);
}

double distance_x(const PageChar& c, double px) {
  double left = c.x;
  double right = left + static_cast<double>(c.width);
  if (px < left) return left - px;
  if (px > right) return px - right;
  return 0;
}

double distance_y(const PageChar& c, double py) {
  double top = c.y;
  double bottom = top + static_cast<double>(c.height);
  if (py < top) return top - py;
  if (py > bottom) return py - bottom;
  return 0;
}

// The characters a..b in either order, both included, cut at the list's end.
std::span<const PageChar> between(std::span<const PageChar> chars, std::uint64_t a,
                                  std::uint64_t b) {
  std::uint64_t lo = std::min(a, b);
  std::uint64_t hi = std::max(a, b);
  // This also catches an empty list, so the size minus one below cannot wrap. With 5 characters, 7
  // and 3 give lo 3 and end 5, that is, characters 3 and 4.
  if (lo >= chars.size()) return {};
  std::uint64_t end = std::min<std::uint64_t>(hi, chars.size() - 1) + 1;
  return chars.subspan(lo, end - lo);
}

}  // namespace

std::optional<layout::PageRect> rect_at_point(std::span<const layout::PageRect> rects, double x,
                                              double y) {
  for (const layout::PageRect& r : rects) {
    // Half-open edges give a point on the border of two touching pages to just one of them.
    if (r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height) return r;
  }
  return std::nullopt;
}

std::optional<std::size_t> char_on_line_at_point(std::span<const PageChar> chars, double px,
                                                 double py) {
  // A box that holds the point beats any distance, and where boxes overlap the lowest index wins.
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!chars[i].generated && holds(chars[i], px, py)) return i;
  }
  std::optional<std::size_t> best;
  double best_distance = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const PageChar& c = chars[i];
    // The line is simply the characters whose vertical extent includes the point; no line
    // structure is stored.
    if (c.generated || !holds_y(c, py)) continue;
    double d = distance_x(c, px);
    // Only a strictly smaller distance wins, so the earliest wins a tie.
    if (!best || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

std::optional<std::size_t> char_at_point(std::span<const PageChar> chars, double px, double py) {
  if (auto on_line = char_on_line_at_point(chars, px, py)) return on_line;
  std::optional<std::size_t> best;
  double best_score = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const PageChar& c = chars[i];
    if (c.generated) continue;
    // A character 5 away vertically and 10 across scores 30 and beats one 10 away directly above,
    // which scores 40.
    double score = 4 * distance_y(c, py) + distance_x(c, px);
    if (!best || score < best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

std::optional<CharRange> char_range_on_page(const TextSelection& selection, std::uint32_t page,
                                            std::uint64_t count) {
  auto key = [](const CharPosition& p) { return std::pair(p.page, p.index); };
  // Pairs compare by page first and then by index, so a backward drag is put in document order.
  const bool anchor_first = key(selection.anchor) <= key(selection.focus);
  const CharPosition& start = anchor_first ? selection.anchor : selection.focus;
  const CharPosition& end = anchor_first ? selection.focus : selection.anchor;
  // A zero count must leave here, since count - 1 below would wrap to a huge index.
  if (count == 0 || page < start.page || page > end.page) return std::nullopt;
  // A selection from page 1, index 5 to page 3, index 2 covers 5 to the end on page 1, everything
  // on page 2 and 0 to 2 on page 3.
  std::uint64_t first = page == start.page ? start.index : 0;
  std::uint64_t last = (page == end.page && end.index <= count - 1) ? end.index : count - 1;
  // Happens when the start index lies past the page's end, such as 12 on a page of 10 characters.
  if (first > last) return std::nullopt;
  return CharRange{first, last};
}

std::string selected_text(std::span<const PageChar> chars, std::uint64_t a, std::uint64_t b) {
  std::string out;
  for (const PageChar& c : between(chars, a, b)) {
    if (c.code == 0xFFFE || c.code == 0xFFFF || c.code == 0 || c.code == 0x0D) continue;
    // Surrogates and values past U+10FFFF come out as U+FFFD.
    utf8::append(out, static_cast<char32_t>(c.code));
  }
  return out;
}

std::vector<HighlightRect> selection_rects(std::span<const PageChar> chars, std::uint64_t a,
                                           std::uint64_t b) {
  std::vector<HighlightRect> out;
  for (const PageChar& c : between(chars, a, b)) {
    // Written as negated comparisons so that a size that is not a number is skipped too.
    if (c.generated || !(c.width > 0) || !(c.height > 0)) continue;
    if (!out.empty()) {
      HighlightRect& l = out.back();
      const float half = l.height / 2;
      // For a run at x 50, y 100, 40 wide and 12 high, the next box joins if its top and bottom
      // each lie less than 6 from 100 and 112 and its x is between 49 and 102.
      const bool joins = std::fabs(c.y - l.y) < half && c.x >= l.x - 1 &&
                         std::fabs((c.y + c.height) - (l.y + l.height)) < half &&
                         c.x <= l.x + l.width + l.height;
      if (joins) {
        // fmin and fmax pass over a coordinate that is not a number.
        float top = std::fmin(l.y, c.y);
        float right = std::fmax(l.x + l.width, c.x + c.width);
        float bottom = std::fmax(l.y + l.height, c.y + c.height);
        l.width = right - l.x;
        l.height = bottom - top;
        l.y = top;
        continue;
      }
    }
    out.push_back({c.x, c.y, c.width, c.height});
  }
  return out;
}

}  // namespace zv::selection
