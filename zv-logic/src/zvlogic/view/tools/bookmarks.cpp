/*
 * Edits the list of bookmark rows and judges whether it can be run. Edits store the typed text
 * unchecked, so a row may be invalid for a while; validity is worked out afresh from the rows and
 * the page count whenever the caption or the button is asked for. Callers therefore refresh both
 * after an edit.
 */
#include "zvlogic/view/tools/bookmarks.h"

#include <utility>

#include "zvlogic/i18n.h"
#include "zvlogic/tools/bookmarks.h"

namespace zv::tools_panel {

namespace {

// The member pointer picks the title or the page, so both edits share one bounds check.
bool edit_bookmark_field(BookmarkRows& rows, std::size_t index,
                         std::string tools::BookmarkEntry::*field, std::string text) {
  if (index >= rows.size()) return false;
  rows[index].*field = std::move(text);
  return true;
}

}  // namespace

bool edit_bookmark_title(BookmarkRows& rows, std::size_t index, std::string text) {
  return edit_bookmark_field(rows, index, &tools::BookmarkEntry::title, std::move(text));
}

bool edit_bookmark_page(BookmarkRows& rows, std::size_t index, std::string text) {
  return edit_bookmark_field(rows, index, &tools::BookmarkEntry::page, std::move(text));
}

bool remove_bookmark(BookmarkRows& rows, std::size_t index) {
  if (index >= rows.size()) return false;
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void add_bookmark(BookmarkRows& rows) {
  rows.push_back({.title = std::string(i18n::tr("Nuevo")), .page = "1"});
}

BookmarkCaption bookmark_error_caption(std::span<const tools::BookmarkEntry> rows,
                                       std::uint32_t page_count) {
  const std::uint64_t n = tools::invalid_bookmark_count(rows, page_count);
  // The text is filled even for n = 0; `visible` alone decides whether it shows.
  return {.text = i18n::fill_placeholders(i18n::tr_plural("bookmarks.invalidPages", n), {n}),
          .visible = n > 0};
}

bool can_add_bookmarks(bool view_alive, std::span<const tools::BookmarkEntry> rows,
                       std::uint32_t page_count) {
  // An empty list has no invalid rows and would pass the count below, so it is refused here.
  if (!view_alive || rows.empty()) return false;
  return tools::invalid_bookmark_count(rows, page_count) == 0;
}

}  // namespace zv::tools_panel
