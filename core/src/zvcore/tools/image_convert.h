// Image conversion: PNG, JPEG, WebP or SVG in; PNG, JPEG or WebP out. SVG
// is rasterised at a chosen scale. Everything happens in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "zvcore/images/codec.h"

namespace zv {

struct ImageConvertOptions {
  // Scale of SVG input; not finite or not above 0 means 1.
  float svg_scale = 1.0f;
  // JPEG quality; 0 counts as 1, above 100 as 100.
  std::uint8_t quality = 90;
  // Target: 0 PNG, 1 JPEG, 2 WebP; any other value is PNG.
  std::uint8_t format = 0;
};

}  // namespace zv

namespace zv::image_convert {

// Limits of SVG input: the rasterised canvas and every image embedded in it.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// The fuzz build's instrumentation makes pixel loops ten times slower; a
// smaller canvas keeps every input within the fuzzer's time limit.
inline constexpr std::uint64_t kMaxSvgPixels = 8'000'000;
#else
inline constexpr std::uint64_t kMaxSvgPixels = 80'000'000;
#endif
// Bytes of the input looked at for an svg start tag.
inline constexpr std::size_t kSvgSniffWindow = 1024;

// The format from the first bytes; never fails.
std::optional<ImageFormat> detect_image_format(std::span<const std::uint8_t> bytes);

// The start of an image file (a few kilobytes hold any raster header):
// LimitExceeded, with convert_image's own text, when its header claims more
// pixels than convert_image decodes; anything else passes, for the whole
// file to decide.
Status check_image_header(std::span<const std::uint8_t> head);

// Encoded bytes of the target format; always newly encoded, even PNG to PNG.
Result<Bytes> convert_image(std::span<const std::uint8_t> bytes,
                            const ImageConvertOptions& options);

// The guards in front of the SVG reader's image loading. A data URL's image
// is let through (true) or left out of the drawing (false) by its header;
// any other reference (file paths, web addresses) is never loaded.
bool resolve_image_data(std::string_view mime, std::span<const std::uint8_t> data);
bool resolve_image_href(std::string_view href);

}  // namespace zv::image_convert
