// Deleting, extracting and reordering the pages selected in the rail.
#pragma once

#include <cstdint>
#include <optional>

#include "zvapp/document/view.h"
#include "zvlogic/view/pages.h"

namespace zv::document {

void delete_selected_pages(const ViewPtr& view);   // "doc.delete-pages"
void extract_selected_pages(const ViewPtr& view);  // "doc.extract-pages"
// "doc.move-up", "-down", "-start", "-end" and drops on the rail (a target
// page for ToTarget).
void move_selected_pages(const ViewPtr& view, MoveDirection direction,
                         std::optional<std::uint32_t> target = std::nullopt);

}  // namespace zv::document
