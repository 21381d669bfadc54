// How option values are shown in error messages.
#pragma once

#include <cmath>
#include <string>

#include "zvcore/doc.h"

namespace zv::assembly {

// The shortest decimal form for finite values; "inf", "-inf" and "NaN"
// otherwise, which have no PDF number form.
inline std::string number_text(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return doc::format_real(v);
}

}  // namespace zv::assembly
