// Overlay: the pages of a second PDF laid over or under a base PDF's pages.
#pragma once

#include <cstdint>

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv {

enum class OverlayPosition : std::uint8_t {
  Centre = 0,
  TopLeft = 1,
  TopRight = 2,
  BottomLeft = 3,
  BottomRight = 4,
};

struct OverlayOptions {
  float opacity = 1;  // 0 to 1; below 1 drawn through a graphics state
  OverlayPosition position = OverlayPosition::Centre;
  bool page_by_page = false;   // overlay page n on base page n, else page 1 on every page
  bool behind = false;         // drawn before the page's own content
  bool shrink_to_fit = false;  // scale down (never up) to the base page's visible box
};

struct OverlayResult {
  Bytes output;
  std::uint32_t pages_overlaid = 0;
  std::uint32_t base_pages = 0;
  std::uint32_t overlay_pages = 0;
  // Page by page was asked and the page counts differ.
  bool page_count_mismatch = false;
};

namespace overlay {

Result<OverlayResult> overlay(std::span<const std::uint8_t> base_pdf,
                              std::span<const std::uint8_t> overlay_pdf,
                              const OverlayOptions& options);

}  // namespace overlay
}  // namespace zv
