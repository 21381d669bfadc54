// The compacting re-save; what it writes must read again.
#include <cstdlib>

#include "fuzz_support.h"
#include "zvcore/doc.h"
#include "zvcore/tools/optimize.h"

ZV_FUZZ_TARGET(optimize) {
  auto out = zv::optimize::optimize(input);
  if (out && !zv::doc::load_document(*out)) std::abort();
}
