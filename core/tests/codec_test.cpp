/*
 * Checks the image codec from both ends: recognising formats, reading headers, decoding whole
 * images or row by row, encoding and converting pixel layouts. Inputs are built in memory by the
 * fixtures, so the expected pixels are known and no image files are read. Results are compared
 * with known samples, with a second path through the codec, or with the fixtures' own decoders, so
 * that an encoder is not judged by its matching decoder. Calls report failure through their
 * result, which is asserted before the value is used.
 */
#include "zvcore/images/codec.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "zvcore/images/jpeg.h"
#include "zvtest/image_fixtures.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using codec::PixelFormat;
using testing::PngShape;

TEST(Codec, SniffsRasterSignatures) {
  const auto png = testing::make_png(testing::solid_image(2, 2, {1, 2, 3}));
  const auto jpeg = testing::make_jpeg(testing::solid_image(2, 2, {1, 2, 3}));
  const auto webp = testing::make_webp(testing::solid_image(2, 2, {1, 2, 3}));
  EXPECT_EQ(codec::sniff_raster(png), ImageFormat::Png);
  EXPECT_EQ(codec::sniff_raster(jpeg), ImageFormat::Jpeg);
  EXPECT_EQ(codec::sniff_raster(webp), ImageFormat::WebP);
  // GIF is a genuine raster signature, yet the sniffer has to answer with no format for it, so a
  // caller must be ready for nullopt on real images.
  EXPECT_EQ(codec::sniff_raster(testing::to_bytes("GIF89a....")), std::nullopt);
  // WAV and WebP share the RIFF container and differ in the four letters after the size field, so
  // matching the first four bytes alone would wrongly accept this input.
  EXPECT_EQ(codec::sniff_raster(testing::Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}),
            std::nullopt);
}

TEST(Codec, HeadersGiveTheSizeWithoutDecoding) {
  // A PNG that claims 100000 x 100000 with almost no data: the header is
  // enough, and a full decode refuses the buffer before allocating it.
  const auto lying = PngShape{.width = 100000, .height = 100000, .write_idat = false}.build();
  auto size = codec::read_header(lying, ImageFormat::Png);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size->width, 100000u);
  EXPECT_EQ(size->height, 100000u);
  auto decoded = codec::decode(lying, ImageFormat::Png);
  ASSERT_FALSE(decoded);
  // Pins part of the error text, so that the refusal is known to come from the size limit and not
  // from the absent pixel data, which would make the decode fail as well.
  EXPECT_NE(decoded.error().find("over the limit"), std::string::npos) << decoded.error();

  // 33 and 17 are not multiples of the 8-pixel JPEG block, so a header reader that returned padded
  // dimensions would show up here.
  const auto jpeg = testing::make_jpeg(testing::solid_image(33, 17, {9, 9, 9}));
  auto jh = codec::read_jpeg_header(jpeg);
  ASSERT_TRUE(jh) << jh.error();
  EXPECT_EQ(jh->width, 33u);
  EXPECT_EQ(jh->height, 17u);
  EXPECT_EQ(jh->colorspace, codec::JpegColorspace::YCbCr);
  // One sample per pixel makes a single-component JPEG, which has to be reported as Gray and not
  // as YCbCr.
  auto grey = codec::read_jpeg_header(testing::make_jpeg(testing::solid_image(3, 3, {7})));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->colorspace, codec::JpegColorspace::Gray);

  auto webp = codec::read_header(testing::make_webp(testing::solid_image(5, 4, {1, 2, 3, 4})),
                                 ImageFormat::WebP);
  ASSERT_TRUE(webp);
  EXPECT_EQ(webp->width, 5u);
  EXPECT_EQ(webp->height, 4u);
  // SVG has no raster header, so asking for its size through this call is an error rather than a
  // zero size.
  EXPECT_FALSE(codec::read_header(testing::to_bytes("<svg/>"), ImageFormat::Svg));
}

TEST(Codec, PngLayoutsArriveAsEightBitSamples) {
  struct Case {
    const char* name;
    PngShape shape;
    PixelFormat format;
    testing::Bytes first_pixel;
  };
  // Each row pairs stored PNG samples with the 8-bit pixel expected first. The 16-bit 0x8080
  // becomes 128. Palette index 1 picks the second entry, 40 50 60, with alpha 7 from the second
  // tRNS byte. Bit pattern 0x80 sets the leftmost 1-bit pixel, which scales to 255. The grey tRNS
  // value {0, 5} is a 16-bit key equal to sample 5, so that pixel gets alpha 0. The interlaced
  // image is 9 x 9 to reach past one 8 x 8 Adam7 tile.
  const Case cases[] = {
      {"grey 16-bit",
       {.width = 2,
        .height = 1,
        .bit_depth = 16,
        .color_type = 0,
        .samples = {0xFF, 0xFF, 0x80, 0x00}},
       PixelFormat::Gray,
       {255}},
      {"RGBA 16-bit",
       {.width = 1,
        .height = 1,
        .bit_depth = 16,
        .color_type = 6,
        .samples = {0xFF, 0xFF, 0, 0, 0x80, 0x80, 0x40, 0x40}},
       PixelFormat::Rgba,
       {255, 0, 128, 64}},
      {"palette with tRNS",
       {.width = 2,
        .height = 1,
        .bit_depth = 8,
        .color_type = 3,
        .samples = {1, 0},
        .palette = {10, 20, 30, 40, 50, 60},
        .trns = {255, 7}},
       PixelFormat::Rgba,
       {40, 50, 60, 7}},
      {"grey 1-bit",
       {.width = 8, .height = 1, .bit_depth = 1, .color_type = 0, .samples = {0x80}},
       PixelFormat::Gray,
       {255}},
      {"grey with tRNS",
       {.width = 1, .height = 1, .bit_depth = 8, .color_type = 0, .samples = {5}, .trns = {0, 5}},
       PixelFormat::GrayAlpha,
       {5, 0}},
      {"interlaced RGB",
       {.width = 9,
        .height = 9,
        .bit_depth = 8,
        .color_type = 2,
        .interlace = 1,
        .samples = {200, 100, 50}},
       PixelFormat::Rgb,
       {200, 100, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto px = codec::decode(c.shape.build(), ImageFormat::Png);
    ASSERT_TRUE(px) << px.error();
    EXPECT_EQ(px->format, c.format);
    EXPECT_EQ(px->width, c.shape.width);
    // Stops the case before the next check builds a range past the end of a buffer that is too
    // short.
    ASSERT_GE(px->data.size(), c.first_pixel.size());
    EXPECT_EQ(testing::Bytes(px->data.begin(), px->data.begin() + c.first_pixel.size()),
              c.first_pixel);
  }
}

TEST(Codec, BrokenInputFailsWithTheLibraryText) {
  const auto png = testing::make_png(testing::solid_image(64, 64, {1, 2, 3}));
  const auto jpeg = testing::make_jpeg(testing::split_image(64, 64, {255, 0, 0}, {0, 0, 255}));
  const auto webp = testing::make_webp(testing::solid_image(64, 64, {1, 2, 3}));
  // A JPEG whose markers end in garbage right after the frame header.
  auto garbage = testing::Bytes(jpeg.begin(), jpeg.begin() + 200);
  // The filler holds no 0xFF byte, so the decoder finds neither another marker nor an end of image
  // in the 200 bytes added.
  garbage.resize(400, 0x5A);
  struct Case {
    const char* name;
    testing::Bytes bytes;
    ImageFormat format;
  };
  // An IEND chunk takes 12 bytes, so dropping 20 from the PNG also cuts eight bytes into the chunk
  // before it. The eight bytes kept in the next case are exactly the PNG signature. Each case has
  // to give an error with some text; the wording is left open because it comes from the libraries.
  const Case cases[] = {
      {"truncated PNG", testing::Bytes(png.begin(), png.begin() + png.size() - 20),
       ImageFormat::Png},
      {"PNG signature only", testing::Bytes(png.begin(), png.begin() + 8), ImageFormat::Png},
      {"truncated JPEG", testing::Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2),
       ImageFormat::Jpeg},
      {"JPEG with garbage after its header", garbage, ImageFormat::Jpeg},
      {"SOI only", testing::Bytes{0xFF, 0xD8}, ImageFormat::Jpeg},
      {"truncated WebP", testing::Bytes(webp.begin(), webp.begin() + webp.size() / 2),
       ImageFormat::WebP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto px = codec::decode(c.bytes, c.format);
    ASSERT_FALSE(px);
    EXPECT_FALSE(px.error().empty());
  }
}

// Row by row, a JPEG decodes to the pixels of a whole decode, and what a
// whole decode refuses fails too: at open, at a row, or at the end.
TEST(Codec, JpegRowsAreThoseOfAWholeDecode) {
  // 37 x 29 leaves partial blocks at the right and bottom edges, and i * 7 wrapping at 256 gives
  // neighbouring rows different content, so a shifted or repeated row would be noticed.
  testing::TestImage grey{37, 29, 1, testing::Bytes(37 * 29)};
  for (std::size_t i = 0; i < grey.data.size(); ++i)
    grey.data[i] = static_cast<std::uint8_t>(i * 7);
  const auto rgb = testing::make_jpeg(testing::split_image(64, 48, {255, 0, 0}, {0, 0, 255}), 80);
  auto garbage = testing::Bytes(rgb.begin(), rgb.begin() + 200);
  garbage.resize(400, 0x5A);
  struct Case {
    const char* name;
    testing::Bytes bytes;
    bool reads;
  };
  // The third case loses half its data, while the fourth loses just the two bytes of the end
  // marker: all its pixels are there, yet it still counts as a failed read.
  const Case cases[] = {
      {"RGB", rgb, true},
      {"grey", testing::make_jpeg(grey, 90), true},
      {"cut short", testing::Bytes(rgb.begin(), rgb.begin() + rgb.size() / 2), false},
      {"cut before its end marker", testing::Bytes(rgb.begin(), rgb.end() - 2), false},
      {"garbage after its header", garbage, false},
      {"CMYK", testing::make_cmyk_jpeg(16, 16, {0, 0, 0, 0}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = codec::decode(c.bytes, ImageFormat::Jpeg);
    // CMYK is left out because a whole decode does accept it, converted to RGB, although its row
    // says it does not read. For the row reader that entry means that open is allowed to refuse
    // it.
    if (std::string_view(c.name) != "CMYK") {
      EXPECT_EQ(bool(whole), c.reads);
    }
    auto rows = codec::JpegRows::open(c.bytes);
    if (!rows) {
      // Refusing at open is acceptable for the inputs marked as not reading; an input that reads
      // and decodes whole must get past this point.
      EXPECT_FALSE(c.reads && whole);
      continue;
    }
    // The caller owns the row buffer, and next fills one row of width times channels bytes in it,
    // so the size has to come from the opened reader.
    testing::Bytes pixels, row(std::size_t{rows->width()} * codec::channels(rows->format()));
    bool ok = true;
    for (std::uint32_t y = 0; ok && y < rows->height(); ++y) {
      ok = rows->next(row.data());
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
    // Order matters: after the last row one more next has to return false, and then finish has to
    // confirm that the stream ended properly. The short circuit skips both once a row has failed.
    // A missing end marker can surface as late as finish, so rows are not to be trusted before it
    // succeeds.
    ok = ok && !rows->next(row.data()) && rows->finish();
    ASSERT_EQ(ok, bool(whole));
    if (!ok) continue;
    EXPECT_EQ(rows->format(), whole->format);
    EXPECT_EQ(rows->width(), whole->width);
    EXPECT_EQ(rows->height(), whole->height);
    EXPECT_EQ(pixels, whole->data);
  }
}

TEST(Codec, DecodeLimitCountsStoredSamples) {
  // 100 x 100 RGBA at 16 bits holds 80000 bytes of samples.
  const auto png = PngShape{.width = 100, .height = 100, .bit_depth = 16, .color_type = 6}.build();
  // The limit is inclusive: 100 x 100 x 4 channels x 2 bytes is exactly 80000 and passes, while
  // 79999 fails. Counting the 8-bit output instead would give 40000 and let both through.
  EXPECT_TRUE(codec::decode(png, ImageFormat::Png, 80000));
  EXPECT_FALSE(codec::decode(png, ImageFormat::Png, 79999));
  const auto jpeg = testing::make_jpeg(testing::solid_image(100, 100, {1, 2, 3}));
  // The JPEG holds 30000 bytes of samples. The passing limit leaves generous room above that, so
  // this does not fix the exact point at which a JPEG is accepted; one byte below 30000 must be
  // refused.
  EXPECT_TRUE(codec::decode(jpeg, ImageFormat::Jpeg, 100 * 100 * 3 + 100000));
  EXPECT_FALSE(codec::decode(jpeg, ImageFormat::Jpeg, 100 * 100 * 3 - 1));
}

TEST(Codec, CmykJpegDecodesToRgb) {
  // With an Adobe segment the samples are stored inverted (0 is full ink):
  // this is pure cyan.
  auto px = codec::decode(testing::make_cmyk_jpeg(8, 8, {0, 255, 255, 255}), ImageFormat::Jpeg);
  ASSERT_TRUE(px) << px.error();
  EXPECT_EQ(px->format, PixelFormat::Rgb);
  // JPEG is lossy and the colour is converted as well, so each channel may be off by a few steps.
  EXPECT_TRUE(testing::near(px->data.data(), {0, 255, 255}, 6))
      << int(px->data[0]) << " " << int(px->data[1]) << " " << int(px->data[2]);
}

TEST(Codec, EncodedImagesDecodeWithOtherReaders) {
  // The red and green samples run in opposite directions, from 0 and 255 in steps of 30, so
  // swapped channels or pixels would differ. The first pixel is fully transparent but keeps the
  // colour 0 255 7.
  codec::Pixels rgba{4, 2, PixelFormat::Rgba, {}};
  for (int i = 0; i < 8; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 30);
    rgba.data.insert(rgba.data.end(), {v, static_cast<std::uint8_t>(255 - v), 7,
                                       static_cast<std::uint8_t>(i == 0 ? 0 : 200)});
  }
  auto png = codec::encode_png(rgba);
  ASSERT_TRUE(png) << png.error();
  auto back = testing::decode_png_rgba(*png);
  EXPECT_EQ(back.data, rgba.data);

  auto webp = codec::encode_webp_lossless(rgba);
  ASSERT_TRUE(webp) << webp.error();
  // Exact: the colour under the transparent first pixel survives too.
  EXPECT_EQ(testing::decode_webp_rgba(*webp).data, rgba.data);

  // JPEG has no alpha, hence the conversion to RGB first. Its pixels are not compared because they
  // are not exact; the size is enough to show that another reader accepts the file.
  auto jpeg = codec::encode_jpeg(codec::convert(rgba, PixelFormat::Rgb), 100);
  ASSERT_TRUE(jpeg) << jpeg.error();
  auto rgb = testing::decode_jpeg_rgb(*jpeg);
  ASSERT_EQ(rgb.width, 4u);
  ASSERT_EQ(rgb.height, 2u);

  codec::Pixels grey{3, 1, PixelFormat::Gray, {0, 128, 255}};
  auto gjpeg = codec::encode_jpeg(grey, 90);
  ASSERT_TRUE(gjpeg);
  auto gh = codec::read_jpeg_header(*gjpeg);
  ASSERT_TRUE(gh);
  EXPECT_EQ(gh->colorspace, codec::JpegColorspace::Gray);
}

TEST(Codec, OptimizedJpegIsBaselineAndSmaller) {
  // A noisy gradient, where fitted Huffman tables pay off.
  codec::Pixels rgb{300, 200, PixelFormat::Rgb, {}};
  // A fixed starting state makes the noise, and so both encoded sizes, the same on each run. The
  // gradient reaches 127 at column 299 and the noise adds at most 15, so a sample stays at or
  // below 142 and the cast loses nothing.
  std::uint32_t state = 1;
  for (std::uint32_t i = 0; i < 300 * 200 * 3; ++i) {
    state = state * 1103515245u + 12345u;
    rgb.data.push_back(
        static_cast<std::uint8_t>((i / 3 % 300) * 255 / 300 / 2 + (state >> 24) % 16));
  }
  auto plain = codec::encode_jpeg(rgb, 75);
  auto fitted = codec::encode_jpeg_optimized(rgb, 75);
  ASSERT_TRUE(plain && fitted) << fitted.error();
  EXPECT_LT(fitted->size(), plain->size());
  // The frame is baseline (SOF0) and decodes close to the source.
  const auto segments = jpeg::jpeg_segments(*fitted);
  ASSERT_TRUE(segments);
  // Marker 0xC0 is the baseline frame header; a progressive frame would carry 0xC2 instead, which
  // also allows fitted tables and so has to be told apart here.
  EXPECT_TRUE(std::any_of(segments->segments.begin(), segments->segments.end(),
                          [](const auto& s) { return s.marker == 0xC0; }));
  const auto back = testing::decode_jpeg_rgb(*fitted);
  ASSERT_EQ(back.width, 300u);
  ASSERT_EQ(back.height, 200u);
  double difference = 0;
  for (std::size_t i = 0; i < rgb.data.size(); ++i)
    difference += std::abs(back.data[i] - rgb.data[i]);
  EXPECT_LT(difference / static_cast<double>(rgb.data.size()), 4.0);

  codec::Pixels grey{3, 1, PixelFormat::Gray, {0, 128, 255}};
  auto g = codec::encode_jpeg_optimized(grey, 90);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(codec::read_jpeg_header(*g)->colorspace, codec::JpegColorspace::Gray);
  // A width of zero has to come back as an error, not as an empty file.
  EXPECT_FALSE(codec::encode_jpeg_optimized(codec::Pixels{0, 1, PixelFormat::Gray, {}}, 90));
}

TEST(Codec, WebPSidesAreBoundedBeforeEncoding) {
  codec::Pixels wide{codec::kMaxWebPSide + 1, 1, PixelFormat::Rgba,
                     testing::Bytes(std::size_t{codec::kMaxWebPSide + 1} * 4, 0)};
  auto r = codec::encode_webp_lossless(wide);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("dimension"), std::string::npos);
  // The same row, one pixel narrower, sits exactly on the limit and must encode. The data is
  // shortened along with the width so that the buffer keeps matching the declared size.
  wide.width = codec::kMaxWebPSide;
  wide.data.resize(std::size_t{codec::kMaxWebPSide} * 4);
  EXPECT_TRUE(codec::encode_webp_lossless(wide));
}

TEST(Codec, ConvertExpandsAndDrops) {
  // Two pixels, grey 10 with alpha 20 and grey 30 with alpha 40. Going to RGB drops the alpha
  // without blending, so 10 stays 10 and is not darkened.
  codec::Pixels ga{2, 1, PixelFormat::GrayAlpha, {10, 20, 30, 40}};
  EXPECT_EQ(codec::convert(ga, PixelFormat::Rgba).data,
            (testing::Bytes{10, 10, 10, 20, 30, 30, 30, 40}));
  EXPECT_EQ(codec::convert(ga, PixelFormat::Rgb).data, (testing::Bytes{10, 10, 10, 30, 30, 30}));
  codec::Pixels rgb{1, 1, PixelFormat::Rgb, {255, 255, 255}};
  EXPECT_EQ(codec::convert(rgb, PixelFormat::Rgba).data, (testing::Bytes{255, 255, 255, 255}));
  // White has to stay 255, which fails if the grey weights add up to less than one or the result
  // is cut down in rounding.
  EXPECT_EQ(codec::convert(rgb, PixelFormat::Gray).data, (testing::Bytes{255}));
}

}  // namespace
}  // namespace zv
