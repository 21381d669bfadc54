// Images to PDF: a new document with one page per image, each page exactly
// as large as its image at one point per pixel.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv::images_to_pdf {

// JPEG or PNG files, in page order; at least one.
Result<Bytes> images_to_pdf(std::span<const Bytes> images);

// The body of the application's start-tool job over the picked files: mode
// "merge" joins them as PDFs (merge::merge), any other mode makes one page
// per image (images_to_pdf). The result is that of the function run.
Result<Bytes> merge_or_images_to_pdf(std::vector<Bytes> files, std::string_view mode);

}  // namespace zv::images_to_pdf
