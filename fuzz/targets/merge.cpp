// The document merged with itself.
#include "zvcore/tools/merge.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(merge) {
  const zv::fuzz::Input inputs[] = {input, input};
  (void)zv::merge::merge(inputs);
}
