// Watermark: one line of grey, semi-transparent text turned across the
// centre of chosen pages, drawn once into a Form XObject that every chosen
// page shows over its content.
#pragma once

#include <optional>
#include <string_view>

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv::watermark {

// rotation in degrees, counter-clockwise; none means 45. opacity is clamped
// to 0..1.
Result<Bytes> add_watermark(std::span<const std::uint8_t> pdf, std::string_view text,
                            std::optional<float> rotation, float font_size, float opacity,
                            const PageSelection& pages);

}  // namespace zv::watermark
