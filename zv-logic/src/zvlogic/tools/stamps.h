// The operations of the tools that draw text on pages: page numbers,
// header and footer, watermark.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "zvlogic/tools/outcome.h"

namespace zv::tools {

struct PageNumbersSettings {
  std::string template_text = "{page}";  // "{page}" and "{total}" are filled per page
  std::uint32_t position = 4;            // index into kStampPositions
  float font_size = 10;
};

struct HeaderFooterSettings {
  std::string header;
  std::string footer;
  std::uint32_t header_align = 1;  // indexes into kAlignments
  std::uint32_t footer_align = 1;
  float font_size = 10;
};

struct WatermarkSettings {
  std::string text;
  bool custom_angle = false;  // without it the core turns the text by 45 degrees
  float angle = 45;           // degrees
  float font_size = 48;
  float opacity = 0.3f;  // 0.05 to 1
};

// pages: 0-based indexes in the caller's order; empty means every page.
ToolOutcome page_numbers(std::span<const std::uint8_t> pdf, const PageNumbersSettings& settings,
                         std::span<const std::uint32_t> pages);
ToolOutcome header_footer(std::span<const std::uint8_t> pdf, const HeaderFooterSettings& settings,
                          std::span<const std::uint32_t> pages);
ToolOutcome watermark(std::span<const std::uint8_t> pdf, const WatermarkSettings& settings,
                      std::span<const std::uint32_t> pages);

}  // namespace zv::tools
