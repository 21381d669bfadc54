/*
 * Reads the document's information from the input and drops the answer.
 */
#include "zvcore/tools/pdf_info.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(pdf_info) {
  (void)zv::pdf_info::pdf_info(input);
}
