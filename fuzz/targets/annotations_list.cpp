// The annotation listing of every page.
#include "fuzz_support.h"
#include "zvcore/annotate.h"

ZV_FUZZ_TARGET(annotations_list) {
  (void)zv::annotate::list_annotations(input);
}
