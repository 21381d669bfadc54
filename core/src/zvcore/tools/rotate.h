// Rotate pages: rewrite /Rotate of chosen pages by a multiple of 90 degrees.
#pragma once

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv::rotate {

Result<Bytes> rotate_pages(std::span<const std::uint8_t> pdf, std::int32_t angle,
                           const PageSelection& selection);

}  // namespace zv::rotate
