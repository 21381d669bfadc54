#include "zvapp/document/text.h"

namespace zv::document {

void on_canvas_scrolled(const ViewPtr&) {}
void ensure_page_text(const ViewPtr&, std::uint32_t) {}
void ensure_page_links(const ViewPtr&, std::uint32_t) {}
std::optional<LinkTarget> link_at(const DocumentView&, std::uint32_t, float, float) {
  return std::nullopt;
}
void follow_link(const ViewPtr&, const LinkTarget&) {}
std::string selected_text(const DocumentView&) {
  return {};
}
void copy_selection(const ViewPtr&) {}

}  // namespace zv::document
