// Read aloud: the document's text spoken through the one speech client of
// the process.
#pragma once

#include "zvapp/document/view.h"

namespace zv::document {

// "doc.speak".
void read_aloud(const ViewPtr& view);
// Whether read aloud can run: the first answer of the speech service, false
// once starting the speech client failed.
bool speech_available();

}  // namespace zv::document
