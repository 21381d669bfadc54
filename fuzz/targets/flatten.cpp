// The flatten scan, then flattening forms, annotations, and both.
#include "zvcore/tools/flatten.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(flatten) {
  (void)zv::flatten::scan_flatten(input);
  (void)zv::flatten::flatten(input, true, false);
  (void)zv::flatten::flatten(input, false, true);
  (void)zv::flatten::flatten(input, true, true);
}
