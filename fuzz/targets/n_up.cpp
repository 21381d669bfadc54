/*
 * Places four pages on each sheet, with margin, gap and frame lines.
 */
#include "zvcore/tools/n_up.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(n_up) {
  zv::NUpOptions options;
  options.pages_per_sheet = 4;
  options.margin = 10;
  options.gap = 5;
  options.frame_lines = true;
  (void)zv::n_up::n_up(input, options);
}
