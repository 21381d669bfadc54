#include "zvapp/document/read_aloud.h"

namespace zv::document {

void read_aloud(const ViewPtr&) {}

}  // namespace zv::document
