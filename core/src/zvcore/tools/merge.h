// Merge: one new PDF holding the pages of every input, in input order. Only
// the pages and what they reach are kept; the catalog, page tree, outline and
// document information of the inputs are not.
#pragma once

#include <vector>

#include <cstdint>
#include <optional>
#include <span>

#include "zvcore/types.h"

namespace zv::merge {

// At least two inputs; each one is only read.
Result<Bytes> merge(std::span<const std::span<const std::uint8_t>> inputs);
Result<Bytes> merge(const std::vector<Bytes>& inputs);
// The same; a failure that comes from one input (it cannot be opened, has no
// pages or cannot be copied) sets failed_input to its index.
Result<Bytes> merge(const std::vector<Bytes>& inputs, std::optional<std::size_t>& failed_input);

}  // namespace zv::merge
