// The visual signature tool's operation: a signature image placed in a
// rectangle chosen on the page as it is displayed.
#pragma once

#include <cstdint>
#include <span>

#include "zvcore/tools/visual_signature.h"
#include "zvlogic/tools/outcome.h"

namespace zv::tools {

// The rectangle in the coordinates of the displayed (rotated) page, origin at
// its bottom-left corner, y upward, with that page's displayed size and
// turn as the caller saw them.
struct DisplayedSignature {
  std::uint32_t page = 1;  // 1-based
  float page_width = 0;
  float page_height = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  std::int32_t rotation = 0;  // the page's rotation in degrees, any value
};

// A rotation in degrees as 0 … 359.
std::int32_t rotation_degrees(std::int32_t rotation);

// The same rectangle in the page's own, unrotated space, from the displayed
// page's bottom-left corner; the placement carries the turn, so that the
// image is drawn upright as shown.
SignaturePlacement unrotated_placement(const DisplayedSignature& placement);

// The rectangle in the page's default user space: the displayed page is the
// page's visible box, turned as the page is shown. The box's size and turn
// take the place of those the caller saw.
SignaturePlacement page_placement(const DisplayedSignature& placement, const ShownPage& page);

// Stamps the image inside the rectangle as the page of the bytes is shown;
// a page that cannot be read is left to the core, which reports it.
ToolOutcome place_signature_image(std::span<const std::uint8_t> pdf,
                                  std::span<const std::uint8_t> image,
                                  const DisplayedSignature& placement);

}  // namespace zv::tools
