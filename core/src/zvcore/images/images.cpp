/*
 * Turns JPEG and PNG bytes into PDF image streams, and decodes input images to pixels for other
 * callers. The width and height in the header are checked against the pixel limit before any pixel
 * buffer is allocated. A JPEG then goes in still compressed, with its dictionary describing the
 * samples, while a PNG is decoded, split into colour and alpha, and deflated again. Both paths
 * start from the same base dictionary and end in one helper that creates the stream in the
 * document. Failures come back as results tagged with the image cause, or as write or I/O errors
 * when an exception is caught.
 */
#include "zvcore/images/images.h"

#include <zlib.h>
#include <qpdf/Buffer.hh>

#include <algorithm>
#include <cstring>

#include "zvcore/images/jpeg.h"

namespace zv::images {
namespace {

// An input image that cannot be decoded.
CoreError unreadable(std::string message) {
  return about(CoreError::parse(std::move(message)), CoreErrorCause::Image);
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Copies data into a buffer shared with the stream, so the caller's bytes need not outlive the
// call. The keys are merged one by one into the stream's own dictionary.
QPDFObjectHandle add_stream(PdfDocument& doc, QPDFObjectHandle dict, const Bytes& data) {
  auto buffer = std::make_shared<Buffer>(data.size());
  if (!data.empty()) std::memcpy(buffer->getBuffer(), data.data(), data.size());
  auto stream = QPDFObjectHandle::newStream(&doc.pdf(), buffer);
  auto target = stream.getDict();
  for (const auto& key : dict.getKeys()) target.replaceKey(key, dict.getKey(key));
  return stream;
}

// Flate at the highest level, kept only when it saves at least 20 bytes.
struct StoredSamples {
  Bytes data;
  // Tells the caller whether data needs a /Filter entry; when false, data holds the plain samples.
  bool flate = false;
};

StoredSamples store_samples(Bytes raw) {
  // compress2 reads size as the room available and overwrites it with the bytes written, hence the
  // resize below. For 100 raw bytes, a result of 80 is kept (99 < 100) and one of 81 is not; empty
  // input stays raw.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(size);
  if (compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) ==
          Z_OK &&
      size + 19 < raw.size()) {
    z.resize(size);
    return {std::move(z), true};
  }
  return {std::move(raw), false};
}

// Handles share their object, so adding /Filter also changes the caller's dictionary; pass a fresh
// one for each stream.
QPDFObjectHandle add_samples(PdfDocument& doc, QPDFObjectHandle dict, Bytes raw) {
  auto stored = store_samples(std::move(raw));
  if (stored.flate) dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  return add_stream(doc, dict, stored.data);
}

Result<ImageXObject> embed_jpeg(PdfDocument& doc, std::span<const std::uint8_t> bytes) {
  if (auto s = check_image_size(bytes, ImageFormat::Jpeg, "JPEG"); !s) return fail(s.error());
  auto header = codec::read_jpeg_header(bytes);
  if (!header) return fail(unreadable("JPEG ilegible: " + header.error()));
  bool adobe = false;
  unsigned components = header->colorspace == codec::JpegColorspace::Gray ? 1 : 3;
  if (auto info = jpeg::jpeg_info(bytes)) {
    // The parsed component count replaces the estimate made from the colour space, which can only
    // be 1 or 3. The Adobe flag is read here from the original bytes, before the metadata is
    // stripped.
    adobe = info->has_adobe;
    components = info->components;
  }
  if (components != 1 && components != 3 && components != 4) {
    return fail(about(CoreError::invalid_argument("JPEG con " + std::to_string(components) +
                                                  " componentes de color: no se puede incrustar"),
                      CoreErrorCause::Image));
  }
  Bytes data;
  if (auto stripped = jpeg::strip_jpeg_metadata(bytes)) {
    data = std::move(*stripped);
  } else {
    // Stripping is optional: when it fails, the file is embedded whole.
    data.assign(bytes.begin(), bytes.end());
  }
  auto dict = image_dictionary(header->width, header->height, components == 1);
  if (components == 4) {
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceCMYK"));
    // Adobe CMYK files store inverted ink values. The array [1 0 1 0 1 0 1 0] maps sample 0 to
    // full ink and 255 to none, so the viewer undoes the inversion and the JPEG data stays as it
    // is.
    if (adobe) {
      auto decode = QPDFObjectHandle::newArray();
      for (int i = 0; i < 4; ++i) {
        decode.appendItem(QPDFObjectHandle::newInteger(1));
        decode.appendItem(QPDFObjectHandle::newInteger(0));
      }
      dict.replaceKey("/Decode", decode);
    }
  }
  dict.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
  auto stream = add_stream(doc, dict, data);
  return ImageXObject{ObjectRef::of(stream), header->width, header->height, false};
}

Result<ImageXObject> embed_png(PdfDocument& doc, std::span<const std::uint8_t> bytes) {
  if (auto s = check_image_size(bytes, ImageFormat::Png, "PNG"); !s) return fail(s.error());
  auto pixels = codec::decode(bytes, ImageFormat::Png, codec::kMaxPixelBufferBytes);
  if (!pixels) return fail(unreadable("PNG ilegible: " + pixels.error()));
  const std::uint32_t w = pixels->width;
  const std::uint32_t h = pixels->height;
  const bool grey =
      pixels->format == codec::PixelFormat::Gray || pixels->format == codec::PixelFormat::GrayAlpha;
  std::optional<QPDFObjectHandle> mask;
  Bytes colour;
  if (codec::has_alpha(pixels->format)) {
    const unsigned n = codec::channels(pixels->format);
    // The alpha sample comes last, so c is both the number of colour samples and the index of
    // alpha. With RGBA, n is 4 and c is 3: pixel 2 is read from offset 8, its colour goes to
    // offset 6 and its alpha is s[3].
    const unsigned c = n - 1;
    const std::size_t count = std::size_t{w} * h;
    Bytes alpha(count);
    colour.resize(count * c);
    bool opaque = true;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* s = pixels->data.data() + i * n;
      std::memcpy(colour.data() + i * c, s, c);
      alpha[i] = s[c];
      opaque = opaque && s[c] == 255;
    }
    // Swapping with an empty buffer releases the interleaved pixels before compression allocates
    // more memory.
    Bytes().swap(pixels->data);
    // The mask is a grey image of the same size, written only if some pixel is not fully opaque.
    // It must exist before the main dictionary can refer to it.
    if (!opaque) mask = add_samples(doc, image_dictionary(w, h, true), std::move(alpha));
  } else {
    colour = std::move(pixels->data);
  }
  auto dict = image_dictionary(w, h, grey);
  if (mask) dict.replaceKey("/SMask", *mask);
  auto image = add_samples(doc, dict, std::move(colour));
  return ImageXObject{ObjectRef::of(image), w, h, mask.has_value()};
}

}  // namespace

Status check_image_size(std::span<const std::uint8_t> bytes, ImageFormat format,
                        std::string_view name) {
  auto size = codec::read_header(bytes, format);
  if (!size) return fail(unreadable(std::string(name) + " ilegible: " + size.error()));
  // Widened to 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass. An image exactly
  // at the limit is accepted.
  if (static_cast<std::uint64_t>(size->width) * size->height > kMaxImagePixels) {
    return fail(about(
        CoreError::limit_exceeded("la imagen " + std::string(name) + " mide " +
                                  std::to_string(size->width) + "x" + std::to_string(size->height) +
                                  " px, por encima del tope de " + std::to_string(kMaxImagePixels) +
                                  " píxeles"),
        CoreErrorCause::Image, kMaxImagePixels));
  }
  return {};
}

QPDFObjectHandle image_dictionary(std::uint32_t width, std::uint32_t height, bool grey) {
  auto d = QPDFObjectHandle::newDictionary();
  d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  d.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  d.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  d.replaceKey("/ColorSpace", QPDFObjectHandle::newName(grey ? "/DeviceGray" : "/DeviceRGB"));
  d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  return d;
}

// The kind is decided by the leading bytes alone. bad_alloc is caught first because it derives
// from std::exception and would otherwise be reported as an I/O error.
Result<ImageXObject> image_xobject(PdfDocument& doc, std::span<const std::uint8_t> bytes) {
  const bool jpeg = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  const bool png = !jpeg && bytes.size() >= 8 &&
                   std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin());
  if (!jpeg && !png)
    return fail(
        about(CoreError::invalid_argument("formato de imagen no soportado (solo JPEG y PNG)"),
              CoreErrorCause::Image));
  try {
    return jpeg ? embed_jpeg(doc, bytes) : embed_png(doc, bytes);
  } catch (const std::bad_alloc&) {
    return fail(CoreError::write("sin memoria para incrustar la imagen"));
  } catch (const std::exception& e) {
    return fail(error::from_io_error(e));
  }
}

// Returns the first free number without the leading slash: with Im0 and Im2 taken, base Im gives
// Im1. Nothing is reserved, so add the entry before asking for another name. If the resources
// cannot be read, the result is the base plus 0.
std::string unique_xobject_name(PdfDocument& doc, ObjectRef page, std::string_view base) {
  const std::string b(base);
  std::optional<QPDFObjectHandle> xobjects;
  try {
    if (auto dict = doc::lookup(doc, page); dict && dict->isDictionary()) {
      auto res = doc::resolve(doc, dict->getKey("/Resources"));
      if (res && res->isDictionary()) {
        auto x = doc::resolve(doc, res->getKey("/XObject"));
        if (x && x->isDictionary()) xobjects = *x;
      }
    }
    if (!xobjects) return b + "0";
    for (std::uint64_t n = 0;; ++n) {
      std::string candidate = b + std::to_string(n);
      if (!xobjects->hasKey("/" + candidate)) return candidate;
    }
  } catch (const std::exception&) {
    return b + "0";
  }
}

Result<codec::Pixels> decode_input_image(std::span<const std::uint8_t> bytes, ImageFormat format,
                                         std::string_view name) {
  if (auto s = check_image_size(bytes, format, name); !s) return fail(s.error());
  try {
    auto pixels = codec::decode(bytes, format, codec::kMaxPixelBufferBytes);
    if (!pixels) return fail(unreadable(std::string(name) + " ilegible: " + pixels.error()));
    // Moves the pixel buffer out of the local result instead of copying it.
    return std::move(*pixels);
  } catch (const std::bad_alloc&) {
    return fail(unreadable(std::string(name) + " ilegible: out of memory"));
  }
}

}  // namespace zv::images
