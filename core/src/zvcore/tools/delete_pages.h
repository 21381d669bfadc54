// Delete pages: a new PDF without the given pages, with the annotations only
// they listed, every reference to either cut, and a flat page tree. Extracting
// pages is the same call with every page number not to be kept.
#pragma once

#include <set>

#include <span>

#include "zvcore/types.h"

namespace zv::delete_pages {

// Removes the pages with the given 1-based numbers (any order, duplicates
// count once). Refuses an empty list, numbers outside the document and the
// removal of every page.
Result<Bytes> delete_pages(std::span<const std::uint8_t> pdf, std::span<const std::uint32_t> pages);

}  // namespace zv::delete_pages
