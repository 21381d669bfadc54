// Parts of at most 3000 bytes, which splits most documents into several.
#include "zvcore/tools/split_by_size.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(split_by_size) {
  (void)zv::split_by_size::split_by_size(input, 3000);
}
