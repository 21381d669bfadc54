// Image resampling with a separable Catmull-Rom filter (the cubic
// convolution kernel with B = 0 and C = 1/2), edges clamped.
//
// Written here rather than taken from stb_image_resize, which gives the
// same pixels (the tests compare the two) but took 60 % of image
// recompression's time: this one keeps the samples of a window of rows as
// floats and filters four of them at a time, several times faster.
#pragma once

#include <cstdint>
#include <optional>

#include "zvcore/images/codec.h"

namespace zv::resample {

// The pixels at width x height (both at least 1). When reducing, the filter
// widens by the reduction, so every source pixel contributes. Each channel
// is filtered on its own, as stored (no gamma or alpha weighting). None when
// memory runs out.
std::optional<codec::Pixels> catmull_rom(const codec::Pixels& in, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace zv::resample
