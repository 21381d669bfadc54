// Reorder pages: the pages follow a new order under the existing page tree
// root, made flat; nothing else of the document changes.
#pragma once

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv::reorder {

// order[i] is the 1-based number of the input page that becomes page i + 1;
// it must name every page exactly once.
Result<Bytes> reorder_pages(std::span<const std::uint8_t> pdf,
                            std::span<const std::uint32_t> order);

// The checks on order for a document of page_count pages: its length, then
// each entry in list order for its range and for repeats.
Status validate_permutation(std::span<const std::uint32_t> order, std::size_t page_count);

}  // namespace zv::reorder
