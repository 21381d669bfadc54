// Image fixtures made in code, and independent decoders for checking outputs.
//
//   auto png = PngShape{.width = 4, .height = 2, .color_type = 6}.fill(rgba).build();
//   auto jpeg = make_jpeg(rgb_image(8, 8, {255, 0, 0}));
//   EXPECT_TRUE(near(render_page(pdf, 1).at(5, 5), {255, 0, 0}, 2));
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zv::testing {

using Bytes = std::vector<std::uint8_t>;

// An image for fixtures and for checking: 8-bit samples, rows packed.
struct TestImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned channels = 3;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  Bytes data;

  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return data.data() + (std::size_t{y} * width + x) * channels;
  }
};

// Every pixel the same colour (samples given in channel order).
TestImage solid_image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixel);
// Left half one colour, right half another: shows orientation and placement.
TestImage split_image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> left,
                      std::vector<std::uint8_t> right);

// A PNG written chunk by chunk, so that tests can make any shape: lying
// headers, palettes, 16-bit samples, truncated data.
struct PngShape {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint8_t bit_depth = 8;
  std::uint8_t color_type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  std::uint8_t interlace = 0;
  // Unfiltered scanlines without their filter byte; empty means zeros.
  Bytes samples;
  Bytes palette;  // PLTE payload
  Bytes trns;     // tRNS payload
  // Writes an IDAT for the declared size; off for lying headers.
  bool write_idat = true;

  Bytes build() const;
};

// A valid RGB PNG of one colour, compressed as it is written, so that very
// large images stay small in memory and on disk.
Bytes make_large_solid_png(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgb);
// A GIF whose logical screen has the given size and holds one 1x1 red frame.
Bytes make_gif(std::uint16_t screen_w, std::uint16_t screen_h);
// A whole PNG of 8-bit samples (channels 1 to 4).
Bytes make_png(const TestImage& image);
// Baseline JPEG of an RGB or grey image.
Bytes make_jpeg(const TestImage& image, int quality = 95);
// A CMYK JPEG from 4-channel samples, stored as given with an Adobe segment
// (whose readers take the samples as inverted: 0 is full ink).
Bytes make_cmyk_jpeg(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> cmyk);
// Lossless WebP of an RGB or RGBA image.
Bytes make_webp(const TestImage& image);

// One JPEG marker segment: marker byte and payload (the length is added).
Bytes jpeg_segment(std::uint8_t marker, const std::string& payload);
// Inserts bytes right after the SOI marker.
Bytes insert_after_soi(const Bytes& jpeg, const Bytes& segments);
// Removes every segment with the marker before the first scan.
Bytes remove_jpeg_segments(const Bytes& jpeg, std::uint8_t marker);

// Independent decoders (other APIs of the same libraries than the code under
// test), giving RGBA for PNG and WebP, RGB for JPEG.
TestImage decode_png_rgba(const Bytes& png);
TestImage decode_jpeg_rgb(const Bytes& jpeg);
TestImage decode_webp_rgba(const Bytes& webp);

// True when every sample of the pixel is within tolerance of the expected.
bool near(const std::uint8_t* pixel, std::vector<int> expected, int tolerance);
// The same for a pixel of a rendered page (render_page of pdf_fixtures.h).
bool near(const std::array<int, 3>& pixel, std::vector<int> expected, int tolerance);

}  // namespace zv::testing
