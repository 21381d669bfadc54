#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "zvlogic/view/page_text.h"
#include "zvlogic/view/search.h"

namespace zv::document {
namespace {

using layout::PageRect;
using pdfium::PageChar;

// One box 10 points wide a character on a line at y 0; a line feed becomes a
// generated character without a box.
pdfium::PageText line(std::u32string_view text) {
  pdfium::PageText out;
  float x = 0;
  for (char32_t c : text) {
    if (c == U'\n') {
      out.push_back({c, 0, 0, 0, 0, true});
      continue;
    }
    out.push_back({static_cast<std::uint32_t>(c), x, 0, 10, 12, false});
    x += 10;
  }
  return out;
}

selection::TextSelection sel(std::uint32_t ap, std::uint64_t ai, std::uint32_t fp,
                             std::uint64_t fi) {
  return {{ap, ai}, {fp, fi}};
}

TEST(PageTextCopy, PiecesJoinedAcrossPages) {
  PageTexts texts;
  texts[1] = line(U"abcdefghijklmn");
  texts[2] = line(U"page three");
  texts[3] = line(U"wxyz tail");
  texts[5] = line(U"six");
  // Page 2, char 10 → page 4, char 3 (0-based pages 1 … 3).
  const std::string want = "klmn\npage three\nwxyz";
  EXPECT_EQ(selection_text(sel(1, 10, 3, 3), texts), want);
  EXPECT_EQ(selection_text(sel(3, 3, 1, 10), texts), want);  // swapped ends
  // A page in between without cached text contributes nothing.
  EXPECT_EQ(selection_text(sel(3, 0, 5, 1), texts), "wxyz tail\nsi");
  // An end past the page's characters stops at its last one.
  EXPECT_EQ(selection_text(sel(5, 1, 5, 99), texts), "ix");
  EXPECT_EQ(selection_text(std::nullopt, texts), std::nullopt);
  // Only left-out characters: nothing to copy.
  PageTexts cr;
  cr[0] = {{0x0D, 0, 0, 10, 10, false}, {0xFFFE, 10, 0, 10, 10, false}};
  EXPECT_EQ(selection_text(sel(0, 0, 0, 1), cr), std::nullopt);
}

TEST(PageTextSelection, BetweenPointsAndHighlights) {
  PageTexts texts;
  texts[0] = line(U"hello");
  texts[1] = line(U"world");
  const auto s = selection_between({0, 21, 5}, {1, 15, 5}, texts);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->anchor, (selection::CharPosition{0, 2}));
  EXPECT_EQ(s->focus, (selection::CharPosition{1, 1}));
  const auto rects = selection_highlights(*s, texts);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_FLOAT_EQ(rects.at(0).front().x, 20);
  EXPECT_FLOAT_EQ(rects.at(1).front().width, 20);
  // A page without cached text: no selection yet.
  EXPECT_EQ(selection_between({0, 1, 1}, {4, 1, 1}, texts), std::nullopt);
}

TEST(PageTextLinks, FirstLinkEdgesIncluded) {
  const std::vector<PageRect> rects = {{10, 12, 200, 300, 0}, {10, 324, 200, 300, 1}};
  PageLinks links;
  links[0] = {{{10, 10, 20, 20}, pdfium::LinkToPage{4}},
              {{15, 15, 20, 20}, pdfium::LinkToUri{"https://example.org"}}};
  links[1] = {};
  const canvas::Viewport vp{};
  // Zoom 1: page point = widget point − page origin.
  EXPECT_EQ(link_under_point(rects, 1, vp, links, 10 + 30, 12 + 30),
            (LinkTarget{pdfium::LinkToPage{4}}));
  EXPECT_EQ(link_under_point(rects, 1, vp, links, 10 + 35, 12 + 35),
            (LinkTarget{pdfium::LinkToUri{"https://example.org"}}));
  EXPECT_EQ(link_under_point(rects, 1, vp, links, 10 + 36, 12 + 36), std::nullopt);
  EXPECT_EQ(link_under_point(rects, 1, vp, links, 20, 330), std::nullopt);  // page without links
  EXPECT_EQ(link_under_point(rects, 1, vp, links, 210, 20),
            std::nullopt);  // right edge of the page
  EXPECT_EQ(link_under_point(rects, 1, vp, PageLinks{}, 40, 42), std::nullopt);
  // Scrolled and zoomed.
  EXPECT_EQ(
      link_under_point(rects, 2, canvas::Viewport{0, 100, 400, 400}, links, 10 + 40, -88 + 40),
      (LinkTarget{pdfium::LinkToPage{4}}));
}

TEST(PageTextLinks, OnlyWebAndMailTargetsOpen) {
  const std::pair<std::string, bool> cases[] = {
      {"https://example.org/a?b#c", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:someone@example.org", true},
      {"file:///home/user/run.sh", false},
      {"FILE:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"x-custom-handler://do", false},
      {"/home/user/file.desktop", false},
      {"example.org", false},
      {"", false},
      {" https://example.org", false},
      {"https://example.org/\nfile:///x", false},
      {"https://exa\tmple.org", false},
      {std::string("https://example.org\0file:", 25), false},
      {"https://example.org/\x7F", false},
      {"https://example.org/\xC2\x85", false},  // NEL, a C1 control
      {"https://example.org/\xFF", false},
      {"https://example.org/caf\xC3\xA9", true},
  };
  for (const auto& [uri, want] : cases) EXPECT_EQ(link_open_allowed(uri), want) << uri;
}

pdfium::SearchHit hit(float x) {
  return {{{x, 0, 5, 5}}};
}

TEST(Search, PageOrderWrapsFromTheCurrentPage) {
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < 10; ++i) order.push_back(search_page(4, 10, i));
  EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 5, 6, 7, 8, 9, 0, 1, 2, 3}));
  EXPECT_EQ(search_page(99, 3, 0), 2u);  // a start past the end begins at the last page
  EXPECT_EQ(search_page(0, 0, 0), 0u);
}

TEST(Search, MatchesStayInOrderAndTheCurrentMatchStays) {
  SearchResults r;
  // From page 5 of 10: pages 7 and 8 (0-based 6, 7) answer first.
  const std::vector<pdfium::SearchHit> p6 = {hit(1), hit(2)};
  const std::vector<pdfium::SearchHit> p7 = {hit(3)};
  auto select = add_page_hits(r, 6, p6);
  ASSERT_EQ(select, 0u);
  ASSERT_TRUE(set_current_match(r, *select));
  EXPECT_EQ(add_page_hits(r, 7, p7), std::nullopt);
  auto c = search_counter("x", r);
  EXPECT_EQ(c.kind, SearchCounter::Kind::Position);
  EXPECT_EQ(c.position, 1u);
  EXPECT_EQ(c.total, 3u);

  // Page 2 (index 1) answers later with two matches: they go first in the
  // list, the same match stays current.
  EXPECT_EQ(add_page_hits(r, 1, std::vector<pdfium::SearchHit>{hit(8), hit(9)}), std::nullopt);
  c = search_counter("x", r);
  EXPECT_EQ(c.position, 3u);
  EXPECT_EQ(c.total, 5u);
  EXPECT_EQ(r.matches[*r.current].page, 6u);
  EXPECT_FLOAT_EQ(r.matches[*r.current].rects[0].x, 1);
  std::vector<std::uint32_t> pages;
  for (const auto& m : r.matches) pages.push_back(m.page);
  EXPECT_EQ(pages, (std::vector<std::uint32_t>{1, 1, 6, 6, 7}));

  // Stepping wraps both ways; the highlight names the match within its page.
  ASSERT_TRUE(set_current_match(r, 3));
  EXPECT_EQ(r.highlight, (canvas::HighlightRef{6, 1}));
  ASSERT_TRUE(set_current_match(r, *next_match(r)));
  ASSERT_TRUE(set_current_match(r, *next_match(r)));
  EXPECT_EQ(r.current, 0u);
  ASSERT_TRUE(set_current_match(r, *previous_match(r)));
  EXPECT_EQ(r.current, 4u);
  EXPECT_FALSE(set_current_match(r, 5));
  EXPECT_EQ(r.current, 4u);

  SearchResults none;
  EXPECT_EQ(next_match(none), std::nullopt);
  EXPECT_EQ(previous_match(none), std::nullopt);
  none.matches.push_back({3, {}});
  EXPECT_EQ(previous_match(none), 0u);  // the first, not the last
}

TEST(Search, CounterStates) {
  SearchResults r;
  EXPECT_EQ(search_counter("   ", r).kind, SearchCounter::Kind::Empty);
  EXPECT_EQ(search_counter("\u3000\t", r).kind, SearchCounter::Kind::Empty);  // Unicode space
  EXPECT_EQ(search_counter("x", r).kind, SearchCounter::Kind::Empty);         // still running
  r.finished = true;
  EXPECT_EQ(search_counter("x", r).kind, SearchCounter::Kind::NoResults);
  r.matches.push_back({0, {}});
  const auto c = search_counter("x", r);
  EXPECT_EQ(c.kind, SearchCounter::Kind::Position);
  EXPECT_EQ(c.position, 0u);  // no current match
  EXPECT_TRUE(blank_query(""));
  EXPECT_FALSE(blank_query(" a "));
}

TEST(Search, ScrollOnlyWhatIsNotInView) {
  const PageRect page{10, 12, 600, 800, 0};
  const canvas::Viewport vp{0, 0, 300, 300};
  // Fully visible: no axis moves.
  auto s = match_scroll({20, 20, 10, 10}, page, 1, vp);
  EXPECT_FALSE(s.x);
  EXPECT_FALSE(s.y);
  // Below the viewport: a third from the top.
  s = match_scroll({20, 500, 10, 10}, page, 1, vp);
  EXPECT_FALSE(s.x);
  ASSERT_TRUE(s.y);
  EXPECT_DOUBLE_EQ(*s.y, 512 - 100.0);
  // Right of it at zoom 2.
  s = match_scroll({200, 20, 10, 10}, page, 2, vp);
  ASSERT_TRUE(s.x);
  EXPECT_DOUBLE_EQ(*s.x, 410 - 100.0);
}

}  // namespace
}  // namespace zv::document
