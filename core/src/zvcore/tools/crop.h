// Crop pages: set the visible area of chosen pages to one rectangle.
#pragma once

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv {

// A rectangle in PDF user-space points.
struct CropRect {
  float left = 0;    // llx
  float bottom = 0;  // lly
  float right = 0;   // urx
  float top = 0;     // ury
};

namespace crop {

// Writes /CropBox (and /MediaBox when set_media_box) on every selected page.
Result<Bytes> crop_pages(std::span<const std::uint8_t> pdf, const CropRect& rect,
                         const PageSelection& selection, bool set_media_box);

}  // namespace crop
}  // namespace zv
