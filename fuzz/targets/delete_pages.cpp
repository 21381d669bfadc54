// Deleting page 1, and extracting page 1 (deleting pages 2 and 3).
#include "zvcore/tools/delete_pages.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(delete_pages) {
  const std::uint32_t first[] = {1};
  const std::uint32_t rest[] = {3, 2};
  (void)zv::delete_pages::delete_pages(input, first);
  (void)zv::delete_pages::delete_pages(input, rest);
}
