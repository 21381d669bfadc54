// Image resampling with a separable Catmull-Rom filter (the cubic
// convolution kernel with B = 0 and C = 1/2), edges clamped.
//
// Written here rather than taken from stb_image_resize, which gives the
// same pixels (the tests compare the two) but took 60 % of image
// recompression's time: this one keeps the samples of a window of rows as
// floats and filters four of them at a time, several times faster.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "zvcore/images/codec.h"

namespace zv::resample {

// The pixels at width x height (both at least 1). When reducing, the filter
// widens by the reduction, so every source pixel contributes. Each channel
// is filtered on its own, as stored (no gamma or alpha weighting). None when
// memory runs out.
std::optional<codec::Pixels> catmull_rom(const codec::Pixels& in, std::uint32_t width,
                                         std::uint32_t height);

// The same from an image of in_width x in_height pixels of format whose rows
// row(y) gives: it is asked for each row it needs once, in increasing y
// (rows may be skipped), and returns the row's bytes, valid until the next
// call, or null when it cannot, which gives none. So the source never needs
// to hold the whole image.
using RowSource = std::function<const std::uint8_t*(std::uint32_t y)>;
std::optional<codec::Pixels> catmull_rom(std::uint32_t in_width, std::uint32_t in_height,
                                         codec::PixelFormat format, const RowSource& row,
                                         std::uint32_t width, std::uint32_t height);

}  // namespace zv::resample
