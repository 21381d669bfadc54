// Deleting page 1, or extracting page 1 (deleting pages 2 and 3), by the
// input's length.
#include "zvcore/tools/delete_pages.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(delete_pages) {
  const std::uint32_t first[] = {1};
  const std::uint32_t rest[] = {3, 2};
  if (zv::fuzz::choice(input, 2) == 0) {
    (void)zv::delete_pages::delete_pages(input, first);
  } else {
    (void)zv::delete_pages::delete_pages(input, rest);
  }
}
