// The metadata removal steps, for the tools that remove the same entries.
#pragma once

#include "zvcore/doc.h"
#include "zvcore/tools/strip_metadata.h"

namespace zv::strip_metadata {

// Removes the keys of the listed fields (AnnotationAuthors is ignored here).
void remove_info_fields(QPDFObjectHandle info, std::span<const MetadataField> fields);

// Removes /T, /M and /CreationDate unless the annotation is a form widget.
void strip_annotation_author(QPDFObjectHandle annot);

}  // namespace zv::strip_metadata
