// The bookmarks page's rows without widgets: the edits its entries and
// buttons make, the error caption under them and whether its button may
// run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zvlogic/tools/scope.h"

namespace zv::tools_panel {

using BookmarkRows = std::vector<tools::BookmarkEntry>;

// A row's title or page replaced by the entry's whole text; false (and
// nothing changed) when the row's index is no longer in the list.
bool edit_bookmark_title(BookmarkRows& rows, std::size_t index, std::string text);
bool edit_bookmark_page(BookmarkRows& rows, std::size_t index, std::string text);
// The row taken out, the ones after it moving up; false past the end.
bool remove_bookmark(BookmarkRows& rows, std::size_t index);
// A new valid row at the end: "New" on page 1.
void add_bookmark(BookmarkRows& rows);

// The danger caption under the rows: how many rows cannot become a
// bookmark, shown only while there is one.
struct BookmarkCaption {
  std::string text;
  bool visible = false;
  bool operator==(const BookmarkCaption&) const = default;
};
BookmarkCaption bookmark_error_caption(std::span<const tools::BookmarkEntry> rows,
                                       std::uint32_t page_count);

// The button runs only for a live document and a non-empty list of rows
// that are all valid.
bool can_add_bookmarks(bool view_alive, std::span<const tools::BookmarkEntry> rows,
                       std::uint32_t page_count);

}  // namespace zv::tools_panel
