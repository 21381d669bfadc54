// Page text and links of a document tab, as data: the text of a selection
// over the cached pages, its highlight rectangles, the link under a point
// and which link targets may be handed to the desktop at all.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvcore/pdfium/page_text.h"
#include "zvlogic/layout.h"
#include "zvlogic/selection.h"
#include "zvlogic/view/canvas.h"

namespace zv::document {

using PageTexts = std::map<std::uint32_t, pdfium::PageText>;
using PageLinks = std::map<std::uint32_t, std::vector<pdfium::PageLink>>;
using LinkTarget = pdfium::LinkTarget;

// The selected text of the cached pages, one line feed between pages' pieces;
// none without a selection or when nothing is left.
std::optional<std::string> selection_text(const std::optional<selection::TextSelection>& sel,
                                          const PageTexts& texts);

// The selection between two page points: the characters at both ends; none
// while a page's text is not cached or has no character.
std::optional<selection::TextSelection> selection_between(const canvas::PagePoint& anchor,
                                                          const canvas::PagePoint& focus,
                                                          const PageTexts& texts);

// The highlight rectangles of the selection on every cached page it covers.
std::map<std::uint32_t, std::vector<canvas::Rect>> selection_highlights(
    const selection::TextSelection& sel, const PageTexts& texts);

// The first link whose rectangle holds the page point, edges included.
std::optional<LinkTarget> link_on_page(std::span<const pdfium::PageLink> links, float x, float y);

// The link under a widget point: link_on_page on the page under it.
std::optional<LinkTarget> link_under_point(std::span<const layout::PageRect> rects, double zoom,
                                           const canvas::Viewport& viewport, const PageLinks& links,
                                           double x, double y);

// Whether a link's URI may be offered for opening: only http, https and
// mailto (the scheme compared without case), and no control characters or
// invalid UTF-8 anywhere. Local files, custom handlers and scripts are never
// handed to the desktop.
bool link_open_allowed(std::string_view uri);

}  // namespace zv::document
