#include "zvapp/document/rail.h"

namespace zv::document {

void connect_rail(const ViewPtr&) {}
void fill_outline(const ViewPtr& view, const std::vector<engine::OutlineItem>& outline) {
  if (view->outline_stack != nullptr) {
    gtk_stack_set_visible_child_name(GTK_STACK(view->outline_stack),
                                     outline.empty() ? "empty" : "tree");
  }
}
std::vector<std::uint32_t> selected_pages(const DocumentView&) {
  return {};
}

}  // namespace zv::document
