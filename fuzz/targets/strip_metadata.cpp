// Every field, annotation authors and XMP included.
#include <vector>

#include "fuzz_support.h"
#include "zvcore/tools/strip_metadata.h"

ZV_FUZZ_TARGET(strip_metadata) {
  (void)zv::strip_metadata::strip_metadata(input, std::nullopt, true);
  const std::vector<zv::MetadataField> fields{zv::MetadataField::Author,
                                              zv::MetadataField::AnnotationAuthors};
  (void)zv::strip_metadata::strip_metadata(input, fields, false);
}
