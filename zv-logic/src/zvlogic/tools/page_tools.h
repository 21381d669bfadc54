// The operations of the tools that change page geometry: rotate, crop,
// n-up and scale pages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zvlogic/tools/outcome.h"
#include "zvlogic/tools/scope.h"

namespace zv::tools {

struct NUpSettings {
  std::uint32_t pages_per_sheet = 4;  // 2, 4, 6 or 9; the core refuses others
  float margin = 0;                   // points
  float gap = 0;                      // points
  bool landscape = false;
  bool frame_lines = false;
};

struct ScalePagesSettings {
  // A named size such as "a4"; none takes the first page's size.
  std::optional<std::string> target;
  bool stretch = false;
};

// pages: 0-based indexes in the caller's order; empty means every page.

// Any non-zero multiple of 90, negative ones and whole turns included.
ToolOutcome rotate(std::span<const std::uint8_t> pdf, std::int32_t angle,
                   std::span<const std::uint32_t> pages);

// The four sides as typed; left below right and bottom below top.
ToolOutcome crop(std::span<const std::uint8_t> pdf, const CropFields& fields,
                 std::span<const std::uint32_t> pages);

// page_count (the document's) only feeds the message: pages and sheets.
ToolOutcome n_up(std::span<const std::uint8_t> pdf, const NUpSettings& settings,
                 std::uint32_t page_count);
// Sheets needed for page_count pages, 0 when pages_per_sheet is 0.
std::uint64_t sheet_count(std::uint32_t page_count, std::uint32_t pages_per_sheet);

// Unchanged when every page had the target size already.
ToolOutcome scale_pages(std::span<const std::uint8_t> pdf, const ScalePagesSettings& settings);

}  // namespace zv::tools
