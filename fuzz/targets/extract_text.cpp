#include "zvcore/tools/extract_text.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(extract_text) {
  (void)zv::extract_text::extract_text(input);
  (void)zv::extract_text::extract_text(input, zv::fuzz::kFirstPage);
}
