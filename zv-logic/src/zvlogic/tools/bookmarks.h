// The bookmarks tool's operation and the row checks its page shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zvcore/tools/bookmarks.h"
#include "zvlogic/tools/outcome.h"
#include "zvlogic/tools/scope.h"

namespace zv::tools {

// Rows that cannot become a bookmark of a document with page_count pages:
// an empty title (spaces are a title), or a page text that, trimmed, is not
// a whole number (an optional leading '+') from 1 to page_count.
std::size_t invalid_bookmark_count(std::span<const BookmarkEntry> rows, std::uint32_t page_count);

// The rows as the core's entries, in row order; none when there is no row or
// any row is invalid.
std::optional<std::vector<NewBookmark>> bookmark_entries(std::span<const BookmarkEntry> rows,
                                                         std::uint32_t page_count);

// Replaces the outline with the rows.
ToolOutcome add_bookmarks(std::span<const std::uint8_t> pdf, std::span<const BookmarkEntry> rows,
                          std::uint32_t page_count);

}  // namespace zv::tools
