// The group counts, or removing one group alone or all four, by the input's
// length.
#include "zvcore/tools/remove_annotations.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(remove_annotations) {
  using zv::remove_annotations::RemoveAnnotationsOptions;
  const RemoveAnnotationsOptions runs[] = {
      {true, false, false, false}, {false, true, false, false}, {false, false, true, false},
      {false, false, false, true}, {true, true, true, true},
  };
  const std::size_t run = zv::fuzz::choice(input, std::size(runs) + 1);
  if (run == std::size(runs)) {
    (void)zv::remove_annotations::count_annotation_groups(input);
  } else {
    (void)zv::remove_annotations::remove_annotations(input, runs[run]);
  }
}
