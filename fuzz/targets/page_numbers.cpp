/*
 * Stamps the page number and the total at the bottom centre of every page.
 */
#include "zvcore/tools/page_numbers.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(page_numbers) {
  (void)zv::page_numbers::add_page_numbers(input, "{page} / {total}",
                                           zv::StampPosition::BottomCenter, zv::fuzz::kFontSize,
                                           zv::fuzz::kAllPages);
}
