// Image codecs in memory: header reading, decoding and encoding of PNG, JPEG
// and WebP over libpng, libjpeg-turbo and libwebp.
//
// Every function here is bounded before it allocates: headers are read
// first, and a decode refuses a pixel buffer over the caller's byte limit
// before the buffer exists. Failures carry the library's own text, which the
// callers embed in their own messages.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "zvcore/error.h"

namespace zv {

// The image file formats the library reads. The order is part of the
// interface (the image-conversion window shows the detected kind).
enum class ImageFormat : std::uint8_t {
  Png = 0,
  Jpeg = 1,
  WebP = 2,
  Svg = 3,
};

}  // namespace zv

namespace zv::codec {

// A codec failure: the library's own text.
template <class T>
using Outcome = std::expected<T, std::string>;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Sample layouts, always 8 bits per sample.
enum class PixelFormat : std::uint8_t { Gray, GrayAlpha, Rgb, Rgba };

unsigned channels(PixelFormat f);
bool has_alpha(PixelFormat f);

// A decoded image: rows top to bottom, packed without padding, 8 bits per
// sample, straight (not premultiplied) alpha.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format = PixelFormat::Rgba;
  Bytes data;
};

// The default limit of a decoded pixel buffer.
inline constexpr std::uint64_t kMaxPixelBufferBytes = 536'870'912;  // 512 MiB

// PNG, JPEG or WebP from the file signature; none for anything else.
std::optional<ImageFormat> sniff_raster(std::span<const std::uint8_t> bytes);

// Width and height from the header only; no pixel data is decoded. Svg is
// not a raster format and fails.
Outcome<ImageSize> read_header(std::span<const std::uint8_t> bytes, ImageFormat format);

// What a JPEG frame header tells without decoding.
enum class JpegColorspace : std::uint8_t { Rgb, YCbCr, Gray, Cmyk, Ycck };
struct JpegHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  JpegColorspace colorspace = JpegColorspace::YCbCr;
};
Outcome<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> bytes);

// Full decode. The buffer limit applies to the samples as the format stores
// them (16-bit PNG samples count two bytes) and to the JPEG decoder's own
// working memory; an image over it fails like an unreadable one.
//   PNG:  palette and low bit depths expanded, transparency information as
//         alpha, 16-bit samples scaled to 8 bits.
//   JPEG: Gray for one component, Rgb otherwise (CMYK converted, Adobe
//         inverted CMYK recognised). Truncated data fails rather than being
//         filled in.
//   WebP: Rgba when the file has alpha, else Rgb. Animations fail.
Outcome<Pixels> decode(std::span<const std::uint8_t> bytes, ImageFormat format,
                       std::uint64_t max_buffer_bytes = kMaxPixelBufferBytes);

// A JPEG of one or three components decoded one row at a time, top to
// bottom, with the settings and checks of decode: the rows are those decode
// gives, and data that decode refuses fails here too, at the row where it
// shows or at finish. So a caller can use each row as it comes and never
// hold the whole image. CMYK files are not read this way.
class JpegRows {
 public:
  // Reads the header and starts decoding; none when decode would fail
  // before the first row or the file is CMYK.
  static std::unique_ptr<JpegRows> open(std::span<const std::uint8_t> bytes,
                                        std::uint64_t max_buffer_bytes = kMaxPixelBufferBytes);
  ~JpegRows();
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;

  std::uint32_t width() const;
  std::uint32_t height() const;
  PixelFormat format() const;
  // Decodes the next row into row (width x channels bytes); false when the
  // data fails or every row was read.
  bool next(std::uint8_t* row);
  // After the last row: false when the end of the data fails.
  bool finish();

 private:
  struct State;
  explicit JpegRows(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The same pixels in another layout: grey is expanded, missing alpha becomes
// opaque, and alpha is dropped without compositing.
Pixels convert(const Pixels& pixels, PixelFormat target);

// PNG of the pixels' own layout, 8-bit, not interlaced.
Outcome<Bytes> encode_png(const Pixels& pixels);
// Baseline JPEG; Gray stays grey, everything else is encoded as RGB (alpha
// dropped: callers composite first). quality is clamped to 1..100.
Outcome<Bytes> encode_jpeg(const Pixels& pixels, int quality);
// The same with Huffman tables fitted to the image (still baseline, 4:2:0
// for colour): about a tenth smaller, for a second pass over the
// coefficients.
Outcome<Bytes> encode_jpeg_optimized(const Pixels& pixels, int quality);
// Lossless WebP; the colour under transparent pixels is kept exactly.
Outcome<Bytes> encode_webp_lossless(const Pixels& pixels);

// The largest side the WebP encoder accepts.
inline constexpr std::uint32_t kMaxWebPSide = 16383;

}  // namespace zv::codec
