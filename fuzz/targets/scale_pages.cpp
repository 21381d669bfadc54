// The page-size summary, or scaling to A4 or stretching to the first page's
// size, by the input's length.
#include "zvcore/tools/scale_pages.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(scale_pages) {
  switch (zv::fuzz::choice(input, 3)) {
    case 0:
      (void)zv::scale_pages::summarize_page_sizes(input);
      break;
    case 1:
      (void)zv::scale_pages::scale_pages(input, zv::ScaleTarget::named("a4"), false);
      break;
    default:
      (void)zv::scale_pages::scale_pages(input, zv::ScaleTarget::first_page(), true);
  }
}
