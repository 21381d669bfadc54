// Metadata removal: chosen entries of the information dictionary, the
// authors and dates of annotations, and (as one choice) XMP metadata, page
// piece data, modification stamps and the metadata segments of embedded
// JPEG images. Page content and pixel data are never touched.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zvcore/types.h"

namespace zv {

enum class MetadataField : std::uint8_t {
  Title = 0,
  Author = 1,
  Subject = 2,
  Keywords = 3,
  Creator = 4,
  Producer = 5,
  Dates = 6,  // /CreationDate and /ModDate
  AnnotationAuthors = 7,
};

}  // namespace zv

namespace zv::strip_metadata {

// Without a list, Title to Dates (annotation authors are then kept). A list
// holding all of Title to Dates removes the whole information dictionary.
Result<Bytes> strip_metadata(std::span<const std::uint8_t> pdf,
                             const std::optional<std::vector<MetadataField>>& fields,
                             bool strip_xmp);

}  // namespace zv::strip_metadata
