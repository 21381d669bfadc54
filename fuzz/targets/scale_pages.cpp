#include "zvcore/tools/scale_pages.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(scale_pages) {
  (void)zv::scale_pages::summarize_page_sizes(input);
  (void)zv::scale_pages::scale_pages(input, zv::ScaleTarget::named("a4"), false);
  (void)zv::scale_pages::scale_pages(input, zv::ScaleTarget::first_page(), true);
}
