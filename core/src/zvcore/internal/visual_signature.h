// The signature marker, for the tools that set it.
#pragma once

#include "zvcore/doc.h"
#include "zvcore/tools/visual_signature.h"

namespace zv::visual_signature {

// Adds the marker to the information dictionary's /Keywords, once.
void add_signature_keywords(PdfDocument& doc);

}  // namespace zv::visual_signature
