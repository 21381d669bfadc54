// Page text, copy and links: the page text and link caches filled from the
// engine as pages come into view, the text selection's copy to the
// clipboard, and what a link under a point leads to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zvapp/document/view.h"
#include "zvlogic/view/page_text.h"

namespace zv::document {

// LinkTarget (zvlogic/view/page_text.h): a page or a URI.

// The canvas's "scrolled": asks for the text and links of the visible pages.
void on_canvas_scrolled(const ViewPtr& view);
// Asks the engine for a page's text unless cached or in flight.
void ensure_page_text(const ViewPtr& view, std::uint32_t page);
void ensure_page_links(const ViewPtr& view, std::uint32_t page);
// The link under a point of a page (page points); none when none or the
// page's links are not read yet.
std::optional<LinkTarget> link_at(const DocumentView& view, std::uint32_t page, float x, float y);
// Goes to a page, or asks before opening a URI.
void follow_link(const ViewPtr& view, const LinkTarget& target);
// The selected text; empty without a selection.
std::string selected_text(const DocumentView& view);
// "doc.copy".
void copy_selection(const ViewPtr& view);

}  // namespace zv::document
