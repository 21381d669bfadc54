// Rotate pages: rewrite /Rotate of chosen pages by a multiple of 90 degrees.
#pragma once

#include "doc.h"

namespace zv::rotate {

Result<Bytes> rotate_pages(std::span<const std::uint8_t> pdf, std::int32_t angle,
                           const PageSelection& selection);

}  // namespace zv::rotate
