// The text of every page, or of page 1, by the input's length.
#include "zvcore/tools/extract_text.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(extract_text) {
  if (zv::fuzz::choice(input, 2) == 0) {
    (void)zv::extract_text::extract_text(input);
  } else {
    (void)zv::extract_text::extract_text(input, zv::fuzz::kFirstPage);
  }
}
