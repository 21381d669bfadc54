// Sanitizing with and without keeping attachments; a saved result must read
// again.
#include <cstdlib>

#include "fuzz_support.h"
#include "zvcore/tools/sanitize.h"

ZV_FUZZ_TARGET(sanitize) {
  for (bool keep : {false, true}) {
    auto out = zv::sanitize::sanitize(input, {.keep_attachments = keep});
    if (out && out->changed && !zv::doc::load_document(out->bytes)) std::abort();
  }
}
