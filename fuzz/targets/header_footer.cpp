/*
 * Stamps a left-aligned header that mixes Latin and Hebrew text, and a right-aligned footer, on
 * every page of the input.
 */
#include "zvcore/tools/header_footer.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(header_footer) {
  const zv::HeaderFooterLine header{"Informe \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
                                    zv::TextAlign::Left};
  const zv::HeaderFooterLine footer{"Pie", zv::TextAlign::Right};
  (void)zv::header_footer::add_header_footer(input, header, footer, zv::fuzz::kFontSize,
                                             zv::fuzz::kAllPages);
}
