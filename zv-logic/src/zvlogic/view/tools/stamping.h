// What the three stamping pages send, without widgets: the settings read
// from their fields and when their button may start. Texts go as typed:
// nothing is trimmed, so a template of one space counts and is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zvlogic/tools/stamps.h"

namespace zv::tools_panel {

// A stamp text counts as soon as it holds anything, spaces included.
bool stamp_text_given(std::string_view text);
// A header or a footer, either one.
bool bands_given(std::string_view header, std::string_view footer);

// Sizes and shares come from spin buttons and scales as doubles.
tools::PageNumbersSettings page_numbers_settings(std::string template_text, std::uint32_t position,
                                                 double font_size);
tools::HeaderFooterSettings header_footer_settings(std::string header, std::uint32_t header_align,
                                                   std::string footer, std::uint32_t footer_align,
                                                   double font_size);
// `angle` only while "custom rotation" is ticked; without it the tool's own
// slant applies.
tools::WatermarkSettings watermark_settings(std::string text, double font_size, double opacity,
                                            std::optional<double> angle);

}  // namespace zv::tools_panel
