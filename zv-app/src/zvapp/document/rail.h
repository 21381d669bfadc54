// The thumbnail rail and the outline: thumbnails rendered as rows are bound,
// the rail's selection, its context menu, keys and drag and drop; the outline
// tree and its activation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zvapp/document/page_services.h"
#include "zvapp/document/view.h"

namespace zv::document {

// Build step: gives the thumbnail list its factory and controllers, connects
// the rail selection, builds the outline's tree model, list and empty label
// and adds them to the outline stack as "tree" and "empty".
void connect_rail(const ViewPtr& view);
// After a load: one outline item per top-level entry; shows "tree" when at
// least one was added, else "empty".
void fill_outline(const ViewPtr& view, const std::vector<engine::OutlineItem>& outline);
// After a load: one rail row per page, the selection emptied. With as many
// pages as rows before, the rows stay and show the new pages' thumbnails.
void fill_rail(const ViewPtr& view);
// selected_pages is in page_services.h.
// Replaces the rail's selection by these pages in one change.
void select_pages(const DocumentView& view, std::span<const std::uint32_t> pages);
// The page of the thumbnail under a point of the rail's list, if any.
std::optional<std::uint32_t> rail_page_at(const DocumentView& view, double x, double y);

// Pixel bytes of the rendered thumbnails the view keeps.
std::uint64_t thumbnail_cache_bytes(const DocumentView& view);

}  // namespace zv::document
