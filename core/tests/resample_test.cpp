/*
 * Checks both forms of resample::catmull_rom, the one that takes a whole image and the one that
 * pulls rows from a callback. The whole-image form is compared with stb_image_resize on generated
 * noise and with flat and ramp images whose results can be worked out by hand. The row form must
 * then give the same bytes as the whole-image form. Input that cannot be resampled has to yield an
 * empty result.
 */
#include "zvcore/images/resample.h"

#include <gtest/gtest.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <functional>
#include <random>

namespace zv {
namespace {

// The same seed gives the same pixels on each run and platform, since the standard fixes the
// output of mt19937 and no library distribution is used.
codec::Pixels noise(std::uint32_t w, std::uint32_t h, codec::PixelFormat format,
                    std::uint32_t seed) {
  std::mt19937 rng(seed);
  codec::Pixels p{w, h, format, Bytes(std::size_t{w} * h * codec::channels(format))};
  // Smooth ramps with noise and a few hard edges, so that both the
  // negative lobes and the clamping at 0 and 255 take part.
  for (std::size_t i = 0; i < p.data.size(); ++i) {
    const std::size_t px = i / codec::channels(format);
    const std::uint32_t x = static_cast<std::uint32_t>(px % w),
                        y = static_cast<std::uint32_t>(px / w);
    // The ramp wraps within 0 to 255 and the noise adds -10 to 10, so v runs from -10 to 265. The
    // casts to int come before the subtraction, which lets v go negative instead of wrapping.
    int v =
        static_cast<int>((x * 7 + y * 3 + i % 3 * 50) % 256) + static_cast<int>(rng() % 21) - 10;
    // One in four of the 5 by 7 pixel blocks along a row becomes a checkerboard of 0 and 255, the
    // same in all channels of a pixel.
    if ((x / 5 + y / 7) % 4 == 0) v = (x + y) % 2 ? 255 : 0;
    p.data[i] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
  }
  return p;
}

// stb_image_resize with the same filter and edges: an independent reference.
Bytes reference(const codec::Pixels& in, std::uint32_t w, std::uint32_t h) {
  const int n = static_cast<int>(codec::channels(in.format));
  Bytes out(std::size_t{w} * h * static_cast<std::size_t>(n));
  // A stride of 0 means tightly packed rows. Without an alpha channel the fourth channel of Rgba
  // is filtered like the others, and the linear colour space keeps gamma out of the sums.
  stbir_resize_uint8_generic(
      in.data.data(), static_cast<int>(in.width), static_cast<int>(in.height), 0, out.data(),
      static_cast<int>(w), static_cast<int>(h), 0, n, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
      STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

TEST(Resample, MatchesTheReferenceCatmullRom) {
  struct Case {
    std::uint32_t w, h, out_w, out_h;
    codec::PixelFormat format;
  };
  // The sizes cover exact halves, uneven ratios, enlargement, an unchanged 1x1 and images only a
  // few pixels wide or high.
  const Case cases[] = {
      {400, 300, 200, 150, codec::PixelFormat::Rgb}, {401, 299, 133, 97, codec::PixelFormat::Rgb},
      {300, 200, 249, 166, codec::PixelFormat::Rgb}, {400, 300, 200, 150, codec::PixelFormat::Gray},
      {97, 61, 13, 7, codec::PixelFormat::Gray},     {50, 40, 1, 1, codec::PixelFormat::Rgb},
      {3, 2, 1, 1, codec::PixelFormat::Gray},        {1, 1, 1, 1, codec::PixelFormat::Rgb},
      {40, 30, 100, 75, codec::PixelFormat::Rgb},    {64, 48, 21, 16, codec::PixelFormat::Rgba},
      {1000, 4, 250, 1, codec::PixelFormat::Rgb},    {4, 1000, 1, 250, codec::PixelFormat::Gray},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " -> " << c.out_w << "x" << c.out_h
                                      << " channels " << codec::channels(c.format));
    const auto in = noise(c.w, c.h, c.format, c.w * 31 + c.h);
    auto out = resample::catmull_rom(in, c.out_w, c.out_h);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, c.out_w);
    EXPECT_EQ(out->height, c.out_h);
    EXPECT_EQ(out->format, c.format);
    const Bytes ref = reference(in, c.out_w, c.out_h);
    ASSERT_EQ(out->data.size(), ref.size());
    int worst = 0;
    for (std::size_t i = 0; i < ref.size(); ++i)
      worst = std::max(worst, std::abs(out->data[i] - ref[i]));
    // Rounding of float sums may differ by one level.
    EXPECT_LE(worst, 1);
  }
}

TEST(Resample, FlatStaysFlatAndRampsStayInPlace) {
  // The channels hold 40, 130 and 220. They come back exactly only if the weights for each output
  // pixel sum to one and channels do not mix.
  codec::Pixels flat{300, 200, codec::PixelFormat::Rgb, Bytes(300 * 200 * 3)};
  for (std::size_t i = 0; i < flat.data.size(); ++i)
    flat.data[i] = static_cast<std::uint8_t>(40 + i % 3 * 90);
  auto small = resample::catmull_rom(flat, 77, 51);
  ASSERT_TRUE(small);
  for (std::size_t i = 0; i < small->data.size(); ++i)
    ASSERT_EQ(small->data[i], 40 + i % 3 * 90) << i;

  // A ramp of slope 1 halved: output pixel x covers source pixels 2x and
  // 2x + 1, whose mean is 2x + 0.5.
  codec::Pixels ramp{256, 8, codec::PixelFormat::Gray, Bytes(256 * 8)};
  for (std::size_t i = 0; i < ramp.data.size(); ++i)
    ramp.data[i] = static_cast<std::uint8_t>(i % 256);
  auto half = resample::catmull_rom(ramp, 128, 4);
  ASSERT_TRUE(half);
  // Only the first row is read. Four pixels at each end are left out because the filter reaches
  // past the border there and the repeated edge pixels bend the ramp. Pixel 10 covers 20 and 21,
  // mean 20.5, so either byte passes.
  for (std::uint32_t x = 4; x < 124; ++x) EXPECT_NEAR(half->data[x], 2 * x + 0.5, 0.5) << x;
}

// From a source of rows the filter gives the pixels it gives from the whole
// image, asking for each row it needs once, top to bottom; a row the source
// cannot give gives none.
TEST(Resample, RowsFromASourceAreAskedOnceInOrder) {
  struct Case {
    std::uint32_t w, h, out_w, out_h;
    codec::PixelFormat format;
  };
  const Case cases[] = {
      {400, 300, 200, 150, codec::PixelFormat::Rgb},
      {97, 61, 13, 7, codec::PixelFormat::Gray},
      {40, 30, 100, 75, codec::PixelFormat::Rgb},
      {4, 1000, 1, 250, codec::PixelFormat::Gray},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " -> " << c.out_w << "x" << c.out_h);
    const auto in = noise(c.w, c.h, c.format, c.w + c.h);
    const std::size_t row = std::size_t{c.w} * codec::channels(c.format);
    std::vector<std::uint32_t> asked;
    Bytes copy(row);
    auto out = resample::catmull_rom(
        c.w, c.h, c.format,
        [&](std::uint32_t y) {
          // Each call overwrites the same buffer, so the results match only if the filter has
          // finished with one row before it asks for the next.
          asked.push_back(y);
          std::copy_n(in.data.begin() + static_cast<std::ptrdiff_t>(y * row), row, copy.begin());
          return copy.data();
        },
        c.out_w, c.out_h);
    ASSERT_TRUE(out);
    auto whole = resample::catmull_rom(in, c.out_w, c.out_h);
    EXPECT_EQ(out->data, whole->data);
    // adjacent_find looks for a row number not greater than the one before it. Finding none means
    // the numbers strictly rise, with no repeat and no step back.
    EXPECT_TRUE(std::adjacent_find(asked.begin(), asked.end(), std::greater_equal<>()) ==
                asked.end());
    EXPECT_EQ(asked.back(), c.h - 1);

    EXPECT_FALSE(resample::catmull_rom(
        c.w, c.h, c.format,
        [&](std::uint32_t y) -> const std::uint8_t* {
          // Only the last row is refused, so the failure comes after the rows before it were
          // available, and even then no partial image may be returned.
          return y + 1 >= c.h ? nullptr : in.data.data() + y * row;
        },
        c.out_w, c.out_h));
  }
}

TEST(Resample, RefusesMismatchedBuffers) {
  // Ten by ten Rgb pixels need 300 bytes, and the buffer holds 10. The second case has a full
  // buffer but asks for an output width of zero.
  codec::Pixels bad{10, 10, codec::PixelFormat::Rgb, Bytes(10)};
  EXPECT_FALSE(resample::catmull_rom(bad, 5, 5));
  EXPECT_FALSE(resample::catmull_rom(noise(4, 4, codec::PixelFormat::Gray, 1), 0, 2));
}

}  // namespace
}  // namespace zv
