// Page text, copy and links: the page text and link caches filled from the
// engine as pages come into view, the text selection's copy to the
// clipboard, and what a link under a point leads to.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "zvapp/document/view.h"
#include "zvlogic/task.h"
#include "zvlogic/view/page_text.h"

namespace zv::document {

// LinkTarget (zvlogic/view/page_text.h): a page (LinkToPage) or a URI
// (LinkToUri).

// The canvas's "scrolled": asks for the text and links of the visible pages.
void on_canvas_scrolled(const ViewPtr& view);
// Asks the engine for a page's text unless cached or in flight.
void ensure_page_text(const ViewPtr& view, std::uint32_t page);
void ensure_page_links(const ViewPtr& view, std::uint32_t page);
// The link under a point of a page (page points); none when none or the
// page's links are not read yet.
std::optional<LinkTarget> link_at(const DocumentView& view, std::uint32_t page, float x, float y);
// The same under a point of the canvas (widget pixels); a point on a page's
// right or bottom edge is on no page.
std::optional<LinkTarget> link_at_widget_point(const DocumentView& view, double x, double y);
// Goes to a page at once. A URI that may be opened (web and mail links) is
// offered in a confirmation first; any other URI is refused with a toast and
// never reaches the desktop.
void follow_link(const ViewPtr& view, const LinkTarget& target);
// Asks whether to open the URI; only "open" hands it to the launcher, and
// only when it may be opened at all. parent is the tab's root.
task::Task<void> confirm_open_link(std::string uri, GtkWidget* parent);
// The selected text; empty without a selection.
std::string selected_text(const DocumentView& view);
// "doc.copy".
void copy_selection(const ViewPtr& view);

}  // namespace zv::document
