/*
 * Crops every page to one fixed rectangle, whatever its size.
 */
#include "zvcore/tools/crop.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(crop) {
  (void)zv::crop::crop_pages(input, zv::CropRect{10, 20, 300, 400}, zv::fuzz::kAllPages, true);
}
