// The document laid over itself, page by page and behind, half transparent.
#include "zvcore/tools/overlay.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(overlay) {
  zv::OverlayOptions options;
  options.opacity = 0.5f;
  options.page_by_page = true;
  options.behind = true;
  options.shrink_to_fit = true;
  (void)zv::overlay::overlay(input, input, options);
}
