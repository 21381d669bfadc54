/*
 * Makes PNG, GIF, JPEG and WebP bytes from plain samples or a single colour, edits JPEG segments,
 * and decodes images back for comparison. PNG and GIF are put together by hand, so their headers
 * can say what a test wants, while JPEG and WebP come from their libraries. The JPEG and WebP
 * encoders throw when the library reports an error; the decoders return a TestImage of width 0
 * instead.
 */
#include "zvtest/image_fixtures.h"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "zvtest/pdf_fixtures.h"

namespace zv::testing {
namespace {

// Most significant byte first, as PNG stores its integers: 300 becomes 00 00 01 2C.
void put32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The length counts the payload alone, but the CRC also covers the four type characters, which is
// why start is taken after the length is written. An empty payload is fine: IEND gets length 0 and
// a CRC over its type.
void chunk(Bytes& out, const char* type, const Bytes& payload) {
  put32(out, static_cast<std::uint32_t>(payload.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  put32(out, static_cast<std::uint32_t>(crc));
}

// A palette pixel is one index, so type 3 counts as one channel like grey.
unsigned png_channels(std::uint8_t color_type) {
  switch (color_type) {
    case 0:
    case 3:
      return 1;
    case 4:
      return 2;
    case 2:
      return 3;
    default:
      return 4;
  }
}

// Rows of one interlace pass (Adam7) or the whole image.
std::size_t row_bytes(std::uint32_t w, unsigned channels, unsigned depth) {
  // Rounds up to whole bytes, since each row starts on a byte boundary: 10 grey pixels of 1 bit
  // take (10 + 7) / 8 = 2 bytes.
  return (std::size_t{w} * channels * depth + 7) / 8;
}

}  // namespace

TestImage solid_image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixel) {
  TestImage img{w, h, static_cast<unsigned>(pixel.size()), {}};
  img.data.reserve(std::size_t{w} * h * pixel.size());
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
    img.data.insert(img.data.end(), pixel.begin(), pixel.end());
  return img;
}

// The number of channels comes from left, so right must have the same length. For an odd width the
// middle column goes right: width 5 gives 2 columns left and 3 right.
TestImage split_image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> left,
                      std::vector<std::uint8_t> right) {
  TestImage img{w, h, static_cast<unsigned>(left.size()), {}};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto& p = x < w / 2 ? left : right;
      img.data.insert(img.data.end(), p.begin(), p.end());
    }
  }
  return img;
}

Bytes PngShape::build() const {
  Bytes out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  // The header takes the declared values unchecked, whatever the samples hold. The order of the
  // chunks below matters: PNG wants PLTE before tRNS, and both before IDAT.
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {bit_depth, color_type, 0, 0, interlace});
  chunk(out, "IHDR", ihdr);
  if (!palette.empty()) chunk(out, "PLTE", palette);
  if (!trns.empty()) chunk(out, "tRNS", trns);
  if (write_idat) {
    const unsigned n = png_channels(color_type);
    Bytes raw;
    if (interlace == 0) {
      const std::size_t rb = row_bytes(width, n, bit_depth);
      for (std::uint32_t y = 0; y < height; ++y) {
        // Filter type 0 (none), so the samples follow unchanged.
        raw.push_back(0);
        for (std::size_t i = 0; i < rb; ++i) {
          const std::size_t k = y * rb + i;
          // Samples that run out are filled with zeros, so a short or empty vector still gives
          // full rows.
          raw.push_back(k < samples.size() ? samples[k] : 0);
        }
      }
    } else {
      // Adam7: every pass takes its pixels from the full-size samples.
      static const int xs[7] = {0, 4, 0, 2, 0, 1, 0}, ys[7] = {0, 0, 4, 0, 2, 0, 1};
      // Pass p starts at column xs[p] and row ys[p] and steps by dx[p] and dy[p]. The second pass,
      // for example, takes columns 4, 12, 20 of rows 0, 8, 16.
      static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
      const std::size_t bpp = n * bit_depth / 8;  // byte-aligned depths only
      for (int p = 0; p < 7; ++p) {
        // A pass without pixels must add nothing, not even filter bytes. In an image 4 wide the
        // second pass would start at column 4, so it is skipped.
        if (xs[p] >= static_cast<int>(width) || ys[p] >= static_cast<int>(height)) continue;
        for (std::uint32_t y = ys[p]; y < height; y += dy[p]) {
          raw.push_back(0);
          for (std::uint32_t x = xs[p]; x < width; x += dx[p]) {
            for (std::size_t b = 0; b < bpp; ++b) {
              // With width 4 and 3 bytes per pixel, pixel (2, 1) starts at (1 * 4 + 2) * 3 = 18.
              const std::size_t k = (std::size_t{y} * width + x) * bpp + b;
              raw.push_back(k < samples.size() ? samples[k] : 0);
            }
          }
        }
      }
    }
    // compressBound gives the worst case, so one call has enough room. size goes in as the
    // capacity and comes back as the length used, to which z is then cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(size);
    compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
    z.resize(size);
    chunk(out, "IDAT", z);
  } else {
    // A short fixed payload that does not depend on width, height or samples, so a header can
    // declare a huge image without memory being spent on it.
    chunk(out, "IDAT", Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  }
  chunk(out, "IEND", {});
  return out;
}

// Holds two raw rows and the compressed output, never the whole image. rgb must have three bytes,
// because each pixel is copied over exactly that much space.
Bytes make_large_solid_png(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgb) {
  Bytes out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  // The first row holds the colour; every later row repeats it with the Up
  // filter, which makes it all zeros.
  Bytes first(1 + std::size_t{w} * 3);
  // The extra 1 skips the filter byte, which stays 0: pixel 2 starts at 1 + 2 * 3 = 7.
  for (std::size_t x = 0; x < w; ++x) std::copy(rgb.begin(), rgb.end(), first.begin() + 1 + x * 3);
  Bytes up(1 + std::size_t{w} * 3, 0);
  up[0] = 2;
  z_stream zs{};
  deflateInit(&zs, 1);
  Bytes z;
  Bytes buf(1 << 16);
  // Compresses one row into z. The deflate state lives in zs across calls, so all rows form a
  // single stream.
  auto feed = [&](Bytes& row, int flush) {
    zs.next_in = row.data();
    zs.avail_in = static_cast<uInt>(row.size());
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      deflate(&zs, flush);
      // A full buffer (avail_out of 0) may mean that more output is waiting, so deflate runs again
      // until it leaves room.
      z.insert(z.end(), buf.data(), buf.data() + (buf.size() - zs.avail_out));
    } while (zs.avail_out == 0 || (flush == Z_FINISH && zs.avail_in > 0));
  };
  // The last row ends the stream with Z_FINISH. With a height of 1 the first row is also the last.
  for (std::uint32_t y = 0; y < h; ++y)
    feed(y == 0 ? first : up, y + 1 == h ? Z_FINISH : Z_NO_FLUSH);
  deflateEnd(&zs);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

// GIF stores sizes low byte first: 300 becomes 2C 01. The frame stays 1x1 whatever the screen
// size, so a huge screen costs no extra bytes.
Bytes make_gif(std::uint16_t screen_w, std::uint16_t screen_h) {
  Bytes g = {'G', 'I', 'F', '8', '9', 'a'};
  g.insert(g.end(),
           {static_cast<std::uint8_t>(screen_w), static_cast<std::uint8_t>(screen_w >> 8),
            static_cast<std::uint8_t>(screen_h), static_cast<std::uint8_t>(screen_h >> 8)});
  // Global table of two colours: red and black.
  g.insert(g.end(), {0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0});
  // One 1x1 frame at the origin, colour 0; LZW data for a single pixel.
  g.insert(g.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
  return g;
}

Bytes make_png(const TestImage& image) {
  // Indexed by the number of channels, 1 to 4; entry 0 is a filler. Three channels give colour
  // type 2, four give 6.
  static const std::uint8_t types[5] = {0, 0, 4, 2, 6};
  PngShape shape;
  shape.width = image.width;
  shape.height = image.height;
  shape.color_type = types[image.channels];
  shape.samples = image.data;
  return shape.build();
}

Bytes make_jpeg(const TestImage& image, int quality) {
  tjhandle h = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // Any count other than 1 is read as RGB, so the image must then have three channels. The pitch
  // of 0 means packed rows, and 4:4:4 keeps colour at full resolution, so edges do not bleed
  // through subsampling.
  const bool grey = image.channels == 1;
  if (tjCompress2(h, image.data.data(), static_cast<int>(image.width), 0,
                  static_cast<int>(image.height), grey ? TJPF_GRAY : TJPF_RGB, &buf, &size,
                  grey ? TJSAMP_GRAY : TJSAMP_444, quality, 0) != 0) {
    tjDestroy(h);
    throw std::runtime_error("tjCompress2 failed");
  }
  Bytes out(buf, buf + size);
  // The library allocated buf because it was passed as null, so it has to be released with tjFree.
  tjFree(buf);
  tjDestroy(h);
  return out;
}

Bytes make_cmyk_jpeg(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> cmyk) {
  Bytes samples;
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
    samples.insert(samples.end(), cmyk.begin(), cmyk.end());
  tjhandle t = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (tjCompress2(t, samples.data(), static_cast<int>(w), 0, static_cast<int>(h), TJPF_CMYK, &buf,
                  &size, TJSAMP_444, 95, 0) != 0) {
    tjDestroy(t);
    throw std::runtime_error("tjCompress2 failed");
  }
  Bytes out(buf, buf + size);
  tjFree(buf);
  tjDestroy(t);
  return out;
}

// Anything but four channels is taken as RGB. Lossless keeps visible pixels exact, but with the
// library's default settings the colour under fully transparent pixels may change.
Bytes make_webp(const TestImage& image) {
  std::uint8_t* out = nullptr;
  std::size_t size = 0;
  const int stride = static_cast<int>(image.width * image.channels);
  if (image.channels == 4) {
    size = WebPEncodeLosslessRGBA(image.data.data(), static_cast<int>(image.width),
                                  static_cast<int>(image.height), stride, &out);
  } else {
    size = WebPEncodeLosslessRGB(image.data.data(), static_cast<int>(image.width),
                                 static_cast<int>(image.height), stride, &out);
  }
  if (size == 0) throw std::runtime_error("WebP encoding failed");
  Bytes result(out, out + size);
  WebPFree(out);
  return result;
}

Bytes jpeg_segment(std::uint8_t marker, const std::string& payload) {
  // The stored length counts its own two bytes but not the marker: a payload of 4 bytes gives 6,
  // in a segment of 8. It has 16 bits, so the payload may have at most 65,533 bytes.
  const std::size_t len = payload.size() + 2;
  Bytes out(4 + payload.size());
  out[0] = 0xFF;
  out[1] = marker;
  out[2] = static_cast<std::uint8_t>(len >> 8);
  out[3] = static_cast<std::uint8_t>(len);
  std::copy(payload.begin(), payload.end(), out.begin() + 4);
  return out;
}

// SOI is the first two bytes, so the input must have at least those. segments may be several
// results of jpeg_segment joined together.
Bytes insert_after_soi(const Bytes& jpeg, const Bytes& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segments.begin(), segments.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

Bytes remove_jpeg_segments(const Bytes& jpeg, std::uint8_t marker) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  std::size_t pos = 2;
  // Stops at the start of scan (DA), because the compressed data after it is not made of segments
  // with lengths. It also stops where no marker begins.
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
    const std::size_t len = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
    if (jpeg[pos + 1] != marker)
      out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2 + len);
    // The length leaves out the two marker bytes: a stored length of 16 moves on by 18.
    pos += 2 + len;
  }
  // The scan and everything after it are copied unchanged, even if the marker occurs there again.
  out.insert(out.end(), jpeg.begin() + pos, jpeg.end());
  return out;
}

TestImage decode_png_rgba(const Bytes& png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  // Has to be set between the two read calls: it makes libpng convert any PNG to RGBA, and
  // PNG_IMAGE_SIZE below depends on it.
  image.format = PNG_FORMAT_RGBA;
  TestImage out{image.width, image.height, 4, Bytes(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.data.data(), 0, nullptr)) return {};
  return out;
}

TestImage decode_jpeg_rgb(const Bytes& jpeg) {
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, cs = 0;
  // The header is read first because the output buffer needs the size.
  if (tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &w, &ht, &sub, &cs) != 0) {
    tjDestroy(h);
    return {};
  }
  TestImage out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(ht), 3,
                Bytes(std::size_t(w) * ht * 3)};
  const int rc = tjDecompress2(h, jpeg.data(), jpeg.size(), out.data.data(), w, 0, ht, TJPF_RGB, 0);
  tjDestroy(h);
  if (rc != 0) return {};
  return out;
}

TestImage decode_webp_rgba(const Bytes& webp) {
  int w = 0, h = 0;
  std::uint8_t* rgba = WebPDecodeRGBA(webp.data(), webp.size(), &w, &h);
  if (!rgba) return {};
  // The pixels are copied so that the library's buffer can be freed before returning.
  TestImage out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 4,
                Bytes(rgba, rgba + std::size_t(w) * h * 4)};
  WebPFree(rgba);
  return out;
}

// The length of expected decides how many samples are compared, so {255, 0, 0} ignores the alpha
// of an RGBA pixel. The limit is inclusive: with tolerance 2, 253 passes for 255 and 252 does not.
bool near(const std::uint8_t* pixel, std::vector<int> expected, int tolerance) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::abs(pixel[i] - expected[i]) > tolerance) return false;
  }
  return true;
}

bool near(const std::array<int, 3>& pixel, std::vector<int> expected, int tolerance) {
  // Values after the third are ignored, since the pixel has three samples.
  for (std::size_t i = 0; i < expected.size() && i < 3; ++i) {
    if (std::abs(pixel[i] - expected[i]) > tolerance) return false;
  }
  return true;
}

}  // namespace zv::testing
