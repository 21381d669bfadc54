// The flatten scan, or flattening forms, annotations or both, by the
// input's length.
#include "zvcore/tools/flatten.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(flatten) {
  switch (zv::fuzz::choice(input, 4)) {
    case 0:
      (void)zv::flatten::scan_flatten(input);
      break;
    case 1:
      (void)zv::flatten::flatten(input, true, false);
      break;
    case 2:
      (void)zv::flatten::flatten(input, false, true);
      break;
    default:
      (void)zv::flatten::flatten(input, true, true);
  }
}
