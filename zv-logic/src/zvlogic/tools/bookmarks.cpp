/*
 * Checks the rows of bookmarks typed by the user and hands them to the core as a new outline. One
 * row check serves both the count of invalid rows and the conversion, so the two agree on what a
 * valid row is. A single bad row stops the whole operation before the core is called.
 */
#include "zvlogic/tools/bookmarks.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "zvlogic/i18n.h"
#include "zvlogic/text.h"

namespace zv::tools {
namespace {

// The 1-based page of a row, when the row is valid.
std::optional<std::uint32_t> row_page(const BookmarkEntry& row, std::uint32_t page_count) {
  if (row.title.empty()) return std::nullopt;
  const std::string trimmed = text::trim_white_space(row.page);
  std::string_view digits(trimmed);
  // Takes off one sign only: "+3" is page 3, while "++3" fails the digit check.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // The empty test is needed for "" and a lone "+", because all_of is true for an empty range. The
  // digits test also refuses "-1" and "1 2".
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t page = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), page);
  // Catches numbers too large for 32 bits, such as "4294967296", which pass the digit check.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (page == 0 || page > page_count) return std::nullopt;
  return page;
}

}  // namespace

std::size_t invalid_bookmark_count(std::span<const BookmarkEntry> rows, std::uint32_t page_count) {
  return static_cast<std::size_t>(std::ranges::count_if(
      rows, [&](const BookmarkEntry& row) { return !row_page(row, page_count); }));
}

std::optional<std::vector<NewBookmark>> bookmark_entries(std::span<const BookmarkEntry> rows,
                                                         std::uint32_t page_count) {
  // No rows at all is refused here, although invalid_bookmark_count gives 0 for it.
  if (rows.empty()) return std::nullopt;
  std::vector<NewBookmark> entries;
  entries.reserve(rows.size());
  for (const BookmarkEntry& row : rows) {
    const auto page = row_page(row, page_count);
    if (!page) return std::nullopt;
    entries.push_back(NewBookmark{row.title, *page});
  }
  return entries;
}

ToolOutcome add_bookmarks(std::span<const std::uint8_t> pdf, std::span<const BookmarkEntry> rows,
                          std::uint32_t page_count) {
  const auto entries = bookmark_entries(rows, page_count);
  if (!entries) return invalid_settings("marcadores no válidos");
  return changed_or_failed(zv::bookmarks::add_bookmarks(pdf, *entries),
                           std::string(i18n::tr("Marcadores añadidos.")));
}

}  // namespace zv::tools
