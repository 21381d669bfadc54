// Image objects: embedding a JPEG or PNG file as an image XObject, the
// pixel cap judged from headers, and XObject resource names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zvcore/doc.h"
#include "zvcore/images/codec.h"

namespace zv {

// The result of embedding one image file.
struct ImageXObject {
  ObjectRef id;  // the image XObject, generation 0
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_alpha = false;  // an /SMask object was written
};

}  // namespace zv

namespace zv::images {

// Images over this many pixels (width × height) are refused from their
// header, before anything is decoded.
inline constexpr std::uint64_t kMaxImagePixels = 80'000'000;

// Adds a JPEG (stored as it is, less its metadata segments) or a PNG
// (decoded, Flate-compressed, transparency as a soft mask) to the document.
// Every check runs before an object is added.
Result<ImageXObject> image_xobject(PdfDocument& doc, std::span<const std::uint8_t> bytes);

// Reads only the header in the given format; Parse "{name} ilegible: …" when
// it cannot, LimitExceeded over kMaxImagePixels.
Status check_image_size(std::span<const std::uint8_t> bytes, ImageFormat format,
                        std::string_view name);

// /Type /XObject /Subtype /Image /Width /Height /ColorSpace /BitsPerComponent 8.
QPDFObjectHandle image_dictionary(std::uint32_t width, std::uint32_t height, bool grey);

// The first of base0, base1, … that the page's own /Resources /XObject does
// not hold (inherited resources are not consulted).
std::string unique_xobject_name(PdfDocument& doc, ObjectRef page, std::string_view base);

// check_image_size, then a full decode capped at 512 MiB of pixels; Parse
// "{name} ilegible: …" when the decode fails.
Result<codec::Pixels> decode_input_image(std::span<const std::uint8_t> bytes, ImageFormat format,
                                         std::string_view name);

}  // namespace zv::images
