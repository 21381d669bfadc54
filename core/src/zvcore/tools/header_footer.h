// Header and footer: a fixed line of text at the top and/or the bottom of
// chosen pages, drawn character for character (no placeholders).
#pragma once

#include <optional>
#include <string>

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv {

enum class TextAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };

// One band; an empty text counts as absent.
struct HeaderFooterLine {
  std::string text;
  TextAlign align = TextAlign::Center;
};

namespace header_footer {

Result<Bytes> add_header_footer(std::span<const std::uint8_t> pdf,
                                const std::optional<HeaderFooterLine>& header,
                                const std::optional<HeaderFooterLine>& footer, float font_size,
                                const PageSelection& pages);

}  // namespace header_footer
}  // namespace zv
