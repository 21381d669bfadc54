// Lists the fields, then fills the first text field with a Latin and CJK
// value or turns the first checkbox with an on-state on, by the input's
// length; a fill that succeeds must list again.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "zvcore/forms.h"

namespace {

void fill_and_relist(zv::fuzz::Input input, const std::string& name, const std::string& value) {
  const zv::forms::FieldFill fill{name, value};
  auto out = zv::forms::fill_fields(input, std::span(&fill, 1));
  if (out && !zv::forms::list_fields(*out)) std::abort();
}

}  // namespace

ZV_FUZZ_TARGET(form_fill) {
  auto fields = zv::forms::list_fields(input);
  if (!fields) return;
  const bool text = zv::fuzz::choice(input, 2) == 0;
  for (const auto& f : *fields) {
    if (text && f.kind == zv::forms::FieldKind::Text) {
      fill_and_relist(input, f.name, "Zorvia 表格 ok");
      return;
    }
    if (!text && f.kind == zv::forms::FieldKind::Checkbox) {
      for (const auto& w : f.widgets) {
        if (!w.on_state) continue;
        fill_and_relist(input, f.name, *w.on_state);
        return;
      }
    }
  }
}
