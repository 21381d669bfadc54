#include "zvapp/document/read_aloud.h"

namespace zv::document {

void read_aloud(const ViewPtr&) {}
bool speech_available() {
  return true;
}

}  // namespace zv::document
