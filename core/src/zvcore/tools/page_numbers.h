// Page numbers: stamp a text made from a template ("{page} / {total}") at
// one of seven places of chosen pages.
#pragma once

#include <string_view>

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv {

enum class StampPosition : std::uint8_t {
  TopLeft = 0,
  TopCenter = 1,
  TopRight = 2,
  BottomLeft = 3,
  BottomCenter = 4,
  BottomRight = 5,
  Center = 6,
};

namespace page_numbers {

// "{page}" becomes each page's 1-based number, "{total}" the document's page
// count. Black text in the built-in fonts.
Result<Bytes> add_page_numbers(std::span<const std::uint8_t> pdf, std::string_view template_text,
                               StampPosition position, float font_size, const PageSelection& pages);

}  // namespace page_numbers
}  // namespace zv
