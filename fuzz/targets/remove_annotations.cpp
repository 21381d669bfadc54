// The group counts, then removing each group alone and all four.
#include "zvcore/tools/remove_annotations.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(remove_annotations) {
  using zv::remove_annotations::RemoveAnnotationsOptions;
  (void)zv::remove_annotations::count_annotation_groups(input);
  const RemoveAnnotationsOptions runs[] = {
      {true, false, false, false}, {false, true, false, false}, {false, false, true, false},
      {false, false, false, true}, {true, true, true, true},
  };
  for (const auto& options : runs) (void)zv::remove_annotations::remove_annotations(input, options);
}
