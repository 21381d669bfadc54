// seeds: images
// The fuzzed image stretched into a rectangle of a valid page.
#include "zvcore/tools/visual_signature.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(visual_signature) {
  const zv::SignaturePlacement placement{1, 20, 20, 100, 50};
  (void)zv::visual_signature::add_visual_signature(zv::fuzz::one_page_pdf(), input, placement);
}
