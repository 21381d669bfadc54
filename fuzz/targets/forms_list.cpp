// The form field listing of the document view.
#include "fuzz_support.h"
#include "zvcore/forms.h"

ZV_FUZZ_TARGET(forms_list) {
  (void)zv::forms::list_fields(input);
}
