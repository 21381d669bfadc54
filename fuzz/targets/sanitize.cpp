// Sanitizing with or without keeping attachments, by the input's length; a
// saved result must read again.
#include <cstdlib>

#include "fuzz_support.h"
#include "zvcore/tools/sanitize.h"

ZV_FUZZ_TARGET(sanitize) {
  const bool keep = zv::fuzz::choice(input, 2) == 1;
  auto out = zv::sanitize::sanitize(input, {.keep_attachments = keep});
  if (out && out->changed && !zv::doc::load_document(out->bytes)) std::abort();
}
