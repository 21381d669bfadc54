#include "zvcore/tools/rotate.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(rotate) {
  (void)zv::rotate::rotate_pages(input, 90, zv::fuzz::kAllPages);
  (void)zv::rotate::rotate_pages(input, -270, zv::fuzz::kFirstPage);
}
