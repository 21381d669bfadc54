// Every field with XMP, or only the author and annotation authors, by the
// input's length.
#include <vector>

#include "fuzz_support.h"
#include "zvcore/tools/strip_metadata.h"

ZV_FUZZ_TARGET(strip_metadata) {
  if (zv::fuzz::choice(input, 2) == 0) {
    (void)zv::strip_metadata::strip_metadata(input, std::nullopt, true);
    return;
  }
  const std::vector<zv::MetadataField> fields{zv::MetadataField::Author,
                                              zv::MetadataField::AnnotationAuthors};
  (void)zv::strip_metadata::strip_metadata(input, fields, false);
}
