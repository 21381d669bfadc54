#include "zvapp/document/search.h"

namespace zv::document {

void on_search_changed(const ViewPtr&) {}
void search_next(const ViewPtr&) {}
void search_previous(const ViewPtr&) {}
void on_stop_search(const ViewPtr&) {}
void start_search(const ViewPtr& view, std::string query) {
  view->search.query = std::move(query);
}
void show_find(const ViewPtr&) {}

}  // namespace zv::document
