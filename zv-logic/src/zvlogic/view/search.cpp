/*
 * Keeps the state of a document search as matches arrive page by page, and turns it into steps, a
 * counter and scroll targets. SearchResults is the shared state: adding hits re-sorts its list,
 * and selecting a match sets both the index and the highlight. Adding hits only proposes an index
 * when nothing is current, so the caller has to pass it to set_current_match. Stepping works the
 * same way: it returns an index and changes nothing.
 */
#include "zvlogic/view/search.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "zvcore/utf8.h"

namespace zv::document {

bool blank_query(std::string_view query) {
  for (char32_t c : utf8::decode(query)) {
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) return false;
  }
  return true;
}

std::uint32_t search_page(std::uint32_t start, std::uint32_t page_count, std::uint32_t step) {
  if (page_count == 0) return 0;
  // A start past the end is taken as the last page. The sum is done in 64 bits so it cannot wrap:
  // start 3 of 5 pages at step 4 gives 7 % 5, page 2.
  const std::uint64_t s = std::min(start, page_count - 1);
  return static_cast<std::uint32_t>((s + step) % page_count);
}

namespace {

// The position in the list of the k-th match (0-based) of a page.
std::optional<std::size_t> position_of(const std::vector<SearchMatch>& matches, std::uint32_t page,
                                       std::size_t k) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (matches[i].page != page) continue;
    if (seen == k) return i;
    ++seen;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> add_page_hits(SearchResults& results, std::uint32_t page,
                                         std::span<const pdfium::SearchHit> hits) {
  if (hits.empty()) return std::nullopt;
  for (const pdfium::SearchHit& hit : hits) {
    SearchMatch m;
    m.page = page;
    for (const auto& r : hit.rects) m.rects.push_back({r.x, r.y, r.width, r.height});
    results.matches.push_back(std::move(m));
  }
  // Pages may arrive out of order, since a search can start mid-document. The sort must be stable,
  // or hits of one page would lose the engine's order that `highlight` counts by.
  std::stable_sort(results.matches.begin(), results.matches.end(),
                   [](const SearchMatch& a, const SearchMatch& b) { return a.page < b.page; });
  // Hits of an earlier page shift the indexes, so the current one is found again through its page
  // and place there. With page 4's first match current at 0, two hits on page 1 move it to 2.
  if (results.current) {
    results.current = results.highlight ? position_of(results.matches, results.highlight->page,
                                                      results.highlight->hit)
                                        : std::nullopt;
    return std::nullopt;
  }
  return position_of(results.matches, page, 0);
}

bool set_current_match(SearchResults& results, std::size_t i) {
  if (i >= results.matches.size()) return false;
  results.current = i;
  const std::uint32_t p = results.matches[i].page;
  std::size_t k = 0;
  // Counts the matches of the same page before i; the list is sorted by page, so this is the
  // match's place within its page.
  for (std::size_t j = 0; j < i; ++j) k += results.matches[j].page == p;
  results.highlight = canvas::HighlightRef{p, k};
  return true;
}

std::optional<std::size_t> next_match(const SearchResults& results) {
  const std::size_t m = results.matches.size();
  if (m == 0) return std::nullopt;
  return results.current ? (*results.current + 1) % m : 0;
}

std::optional<std::size_t> previous_match(const SearchResults& results) {
  const std::size_t m = results.matches.size();
  if (m == 0) return std::nullopt;
  // Adding m first keeps the unsigned value from going below zero: with 3 matches, 0 becomes (0 +
  // 3 - 1) % 3 = 2.
  return results.current ? (*results.current + m - 1) % m : 0;
}

SearchCounter search_counter(std::string_view query, const SearchResults& results) {
  SearchCounter c;
  // A blank query shows nothing, even if matches of an earlier query are still in the results.
  if (blank_query(query)) return c;
  if (!results.matches.empty()) {
    c.kind = SearchCounter::Kind::Position;
    c.position = results.current ? *results.current + 1 : 0;
    c.total = results.matches.size();
  } else if (results.finished) {
    c.kind = SearchCounter::Kind::NoResults;
  }
  return c;
}

MatchScroll match_scroll(const canvas::Rect& first, const layout::PageRect& page, double zoom,
                         const canvas::Viewport& viewport) {
  const double z = canvas::clamp_zoom(zoom);
  MatchScroll out;
  // The rectangle is scaled here but page.y is added as it stands, so the page's position must
  // already be at this zoom.
  const double top = first.y * z + page.y;
  if (viewport.scroll_y > top || top + first.height * z > viewport.scroll_y + viewport.height) {
    // In a viewport 600 high, a match at 1500 gives 1300. The value is not clamped here: a match
    // at 100 gives -100.
    out.y = top - viewport.height / 3;
  }
  const double left = first.x * z + page.x;
  if (viewport.scroll_x > left || left + first.width * z > viewport.scroll_x + viewport.width) {
    out.x = left - viewport.width / 3;
  }
  return out;
}

}  // namespace zv::document
