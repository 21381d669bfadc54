// Images to PDF: a new document with one page per image, each page exactly
// as large as its image at one point per pixel.
#pragma once

#include <span>

#include "doc.h"

namespace zv::images_to_pdf {

// JPEG or PNG files, in page order; at least one.
Result<Bytes> images_to_pdf(std::span<const Bytes> images);

}  // namespace zv::images_to_pdf
