/*
 * Works on the page texts and links cached so far, keyed by page number, so a page that is not in
 * the map simply contributes nothing. A drag becomes a selection in selection_between, and that
 * selection then feeds both selection_text for copying and selection_highlights for drawing. Links
 * take a separate path: a widget point is mapped to a page point and tested against that page's
 * rectangles. link_open_allowed judges the URI text by itself.
 */
#include "zvlogic/view/page_text.h"

#include <glib.h>

#include <algorithm>
#include <array>

#include "zvcore/utf8.h"

namespace zv::document {

std::optional<std::string> selection_text(const std::optional<selection::TextSelection>& sel,
                                          const PageTexts& texts) {
  if (!sel) return std::nullopt;
  auto start = sel->anchor;
  auto end = sel->focus;
  // A drag may run backwards, so the ends are ordered by page, then by index: anchor (3, 10) with
  // focus (2, 5) is read from (2, 5) to (3, 10).
  if (std::pair(end.page, end.index) < std::pair(start.page, start.index)) std::swap(start, end);
  std::string out;
  bool first_piece = true;
  for (auto it = texts.lower_bound(start.page); it != texts.end() && it->first <= end.page; ++it) {
    const std::uint64_t k = it->second.size();
    // Must come before the k - 1 below, which would wrap for a page without characters.
    if (k == 0) continue;
    const std::uint64_t first = it->first == start.page ? start.index : 0;
    // The last index is inclusive and held to the page's text: with 5 characters, an end index of
    // 9 becomes 4. Pages before the end page run to their last character.
    const std::uint64_t last = it->first == end.page && end.index <= k - 1 ? end.index : k - 1;
    // Reached when the start index lies past the page's text, for example 7 on a page of 5
    // characters.
    if (last < first) continue;
    const std::string piece = selection::selected_text(it->second, first, last);
    if (!first_piece) out += '\n';
    out += piece;
    first_piece = false;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<selection::TextSelection> selection_between(const canvas::PagePoint& anchor,
                                                          const canvas::PagePoint& focus,
                                                          const PageTexts& texts) {
  const auto ta = texts.find(anchor.page);
  const auto tb = texts.find(focus.page);
  if (ta == texts.end() || tb == texts.end()) return std::nullopt;
  const auto ka = selection::char_at_point(ta->second, anchor.x, anchor.y);
  const auto kb = selection::char_at_point(tb->second, focus.x, focus.y);
  if (!ka || !kb) return std::nullopt;
  // The ends stay in drag order; selection_text and selection_highlights each sort out the
  // direction themselves.
  return selection::TextSelection{{anchor.page, *ka}, {focus.page, *kb}};
}

std::map<std::uint32_t, std::vector<canvas::Rect>> selection_highlights(
    const selection::TextSelection& sel, const PageTexts& texts) {
  std::map<std::uint32_t, std::vector<canvas::Rect>> out;
  const std::uint32_t lo = std::min(sel.anchor.page, sel.focus.page);
  const std::uint32_t hi = std::max(sel.anchor.page, sel.focus.page);
  for (auto it = texts.lower_bound(lo); it != texts.end() && it->first <= hi; ++it) {
    const auto range = selection::char_range_on_page(sel, it->first, it->second.size());
    // A page without a range gets no entry at all, rather than an empty list.
    if (!range) continue;
    out[it->first] = selection::selection_rects(it->second, range->first, range->last);
  }
  return out;
}

std::optional<LinkTarget> link_on_page(std::span<const pdfium::PageLink> links, float x, float y) {
  for (const pdfium::PageLink& link : links) {
    // Where rectangles overlap, the earlier link in the list wins.
    const auto& r = link.rect;
    if (r.x <= x && x <= r.x + r.width && r.y <= y && y <= r.y + r.height) return link.target;
  }
  return std::nullopt;
}

std::optional<LinkTarget> link_under_point(std::span<const layout::PageRect> rects, double zoom,
                                           const canvas::Viewport& viewport, const PageLinks& links,
                                           double x, double y) {
  const auto point = canvas::page_point_on_page(rects, zoom, viewport, x, y);
  if (!point) return std::nullopt;
  const auto found = links.find(point->page);
  if (found == links.end()) return std::nullopt;
  return link_on_page(found->second, point->x, point->y);
}

namespace {

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

bool link_open_allowed(std::string_view uri) {
  // Checked before decoding, so the loop below sees only characters that are really in the text.
  if (!utf8::is_valid(uri)) return false;
  for (char32_t c : utf8::decode(uri)) {
    if (is_control(c)) return false;  // a NUL would also cut the text short below
  }
  const std::string text(uri);
  // Lower case and interned by GLib; not ours to free.
  const char* scheme = g_uri_peek_scheme(text.c_str());
  // Text without a scheme, such as a relative path, is refused here; a null pointer must not reach
  // the string_view below.
  if (!scheme) return false;
  constexpr std::array<std::string_view, 3> kAllowed = {"http", "https", "mailto"};
  return std::find(kAllowed.begin(), kAllowed.end(), std::string_view(scheme)) != kAllowed.end();
}

}  // namespace zv::document
