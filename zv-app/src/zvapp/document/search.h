// Search: matches streamed in from the engine page by page, starting at the
// current page, highlighted on the canvas, with a counter and stepping.
#pragma once

#include <cstddef>
#include <string>

#include "zvapp/document/view.h"

namespace zv::document {

// The search entry's signals.
void on_search_changed(const ViewPtr& view);
void search_next(const ViewPtr& view);      // "activate", "next-match", "doc.find-next"
void search_previous(const ViewPtr& view);  // "previous-match", "doc.find-previous"
void on_stop_search(const ViewPtr& view);
// Cancels a running search and starts one for the query; an empty query
// leaves the search idle.
void start_search(const ViewPtr& view, std::string query);
// "doc.find": opens the search bar and focuses its entry.
void show_find(const ViewPtr& view);
// Makes match i current, highlights it and scrolls it into view; nothing
// past the end.
void select_match(const ViewPtr& view, std::size_t i);
// Rewrites the counter label from the search's state.
void update_search_counter(const DocumentView& view);

}  // namespace zv::document
