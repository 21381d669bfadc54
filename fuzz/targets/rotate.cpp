// Rotating every page by 90 or page 1 by -270, by the input's length.
#include "zvcore/tools/rotate.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(rotate) {
  if (zv::fuzz::choice(input, 2) == 0) {
    (void)zv::rotate::rotate_pages(input, 90, zv::fuzz::kAllPages);
  } else {
    (void)zv::rotate::rotate_pages(input, -270, zv::fuzz::kFirstPage);
  }
}
