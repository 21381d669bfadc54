// seeds: images
#include "zvcore/tools/images_to_pdf.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(images_to_pdf) {
  // The input is copied, since the call takes owning buffers, here one.
  const zv::Bytes images[] = {zv::Bytes(input.begin(), input.end())};
  (void)zv::images_to_pdf::images_to_pdf(images);
}
