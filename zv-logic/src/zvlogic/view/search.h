// The document search as data: which page comes next, how the matches of a
// page join the list so it stays in document order while the current match
// stays the same match, stepping, the counter and the scroll that shows a
// match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zvcore/pdfium/page_text.h"
#include "zvlogic/layout.h"
#include "zvlogic/view/canvas.h"

namespace zv::document {

struct SearchMatch {
  std::uint32_t page = 0;
  std::vector<canvas::Rect> rects;
};

// The matches found so far and the current one; `highlight` is the current
// match as the canvas draws it (its page and its place among that page's
// matches).
struct SearchResults {
  std::vector<SearchMatch> matches;
  std::optional<std::size_t> current;
  std::optional<canvas::HighlightRef> highlight;
  bool finished = false;
};

// A query that is empty once Unicode white space is trimmed at both ends
// starts no search.
bool blank_query(std::string_view query);

// The page searched at step i (0 ≤ i < page count) of a search starting at
// `start`: start … last, then 0 … start − 1.
std::uint32_t search_page(std::uint32_t start, std::uint32_t page_count, std::uint32_t step);

// Adds the hits of one page (in the engine's order) and sorts the list by
// page, keeping the order within a page. A current match stays current at
// its new position. Returns the index to select when no match was current
// yet (the first match of this page), else none.
std::optional<std::size_t> add_page_hits(SearchResults& results, std::uint32_t page,
                                         std::span<const pdfium::SearchHit> hits);

// Makes match i current; false (nothing changes) past the end.
bool set_current_match(SearchResults& results, std::size_t i);

// The match after or before the current one, wrapping; the first match when
// none is current; none without matches.
std::optional<std::size_t> next_match(const SearchResults& results);
std::optional<std::size_t> previous_match(const SearchResults& results);

// What the counter label shows.
struct SearchCounter {
  enum class Kind : std::uint8_t { Empty, Position, NoResults };
  Kind kind = Kind::Empty;
  std::size_t position = 0;  // 1-based, 0 when no match is current
  std::size_t total = 0;
};
SearchCounter search_counter(std::string_view query, const SearchResults& results);

// The adjustment values that bring a match's first rectangle into view: an
// axis already showing it whole stays where it is, else the rectangle goes
// one third into the viewport.
struct MatchScroll {
  std::optional<double> x;
  std::optional<double> y;
};
MatchScroll match_scroll(const canvas::Rect& first, const layout::PageRect& page, double zoom,
                         const canvas::Viewport& viewport);

}  // namespace zv::document
