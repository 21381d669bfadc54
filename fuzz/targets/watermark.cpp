/*
 * Stamps a fixed text watermark on every page of the input.
 */
#include "zvcore/tools/watermark.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(watermark) {
  (void)zv::watermark::add_watermark(input, "BORRADOR", std::nullopt, 48, 0.3f,
                                     zv::fuzz::kAllPages);
}
