// Merge: one new PDF holding the pages of every input, in input order. Only
// the pages and what they reach are kept; the catalog, page tree, outline and
// document information of the inputs are not.
#pragma once

#include <vector>

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv::merge {

// At least two inputs; each one is only read.
Result<Bytes> merge(std::span<const std::span<const std::uint8_t>> inputs);
Result<Bytes> merge(const std::vector<Bytes>& inputs);

}  // namespace zv::merge
