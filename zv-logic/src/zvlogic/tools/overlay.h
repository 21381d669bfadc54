// The overlay tool's operation: the pages of a second PDF over or under the
// current document's pages.
#pragma once

#include <cstdint>
#include <span>

#include "zvlogic/tools/outcome.h"

namespace zv::tools {

struct OverlaySettings {
  std::uint32_t position = 0;  // index into kOverlayPositions; past it: centre
  float opacity = 1;
  bool page_by_page = false;  // else the first overlay page goes on every page
  bool behind = false;
  bool shrink_to_fit = false;
};

// What the core counted, for the caller's status line; all zero on Failed.
struct OverlayReport {
  std::uint32_t pages_overlaid = 0;
  std::uint32_t base_pages = 0;
  std::uint32_t overlay_pages = 0;
  bool page_count_mismatch = false;  // page by page with unequal page counts
};

struct OverlayOutcome {
  ToolOutcome outcome;
  OverlayReport report;
};

OverlayOutcome overlay(std::span<const std::uint8_t> pdf, const OverlaySettings& settings,
                       std::span<const std::uint8_t> overlay_pdf);

}  // namespace zv::tools
