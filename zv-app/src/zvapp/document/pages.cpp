#include "zvapp/document/pages.h"

namespace zv::document {

void delete_selected_pages(const ViewPtr&) {}
void extract_selected_pages(const ViewPtr&) {}
void move_selected_pages(const ViewPtr&, MoveDirection, std::optional<std::uint32_t>) {}

}  // namespace zv::document
