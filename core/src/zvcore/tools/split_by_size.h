// Split by size: consecutive runs of pages, each saved as a PDF of its own no
// longer than a byte limit. Every candidate run is really built and saved, so
// the sizes are exact; the longest run that fits is found by doubling and
// then bisection, a logarithmic number of saves per part.
#pragma once

#include <functional>
#include <vector>

#include <span>

#include "zvcore/types.h"

namespace zv::split_by_size {

struct SplitPart {
  Bytes bytes;
  std::uint32_t first_page = 0;  // 1-based
  std::uint32_t last_page = 0;   // 1-based, inclusive
  // A single page whose saved size exceeds the limit on its own.
  bool oversized = false;
};

struct SplitBySizeResult {
  std::vector<SplitPart> parts;                // in page order, covering every page once
  std::vector<std::uint32_t> oversized_pages;  // ascending
  std::uint32_t page_count = 0;
};

// Called after each part with the number of its last page and the total.
using Progress = std::function<void(std::uint32_t pages_done, std::uint32_t total)>;

Result<SplitBySizeResult> split_by_size(std::span<const std::uint8_t> pdf, std::uint64_t max_bytes,
                                        const Progress& progress = {});

}  // namespace zv::split_by_size
