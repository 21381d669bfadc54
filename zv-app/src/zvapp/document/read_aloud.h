// Read aloud: the document's text spoken through the one speech client of
// the process.
#pragma once

#include "zvapp/document/view.h"

namespace zv::document {

// "doc.speak".
void read_aloud(const ViewPtr& view);

}  // namespace zv::document
