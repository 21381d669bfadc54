// One part of a split, built from a loaded document.
#pragma once

#include "zvcore/doc.h"
#include "zvcore/tools/split_by_size.h"

namespace zv::split_by_size {

// The saved PDF of one run of pages: the pages with their inherited
// attributes, what they reach, the document information, and a new catalog
// and page tree. References to pages outside the run become null. The loaded
// document is not changed.
Result<Bytes> build_part(PdfDocument& doc, std::span<const ObjectRef> run);

}  // namespace zv::split_by_size
