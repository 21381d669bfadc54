// Catalog texts for the toolkit's C interface, which wants terminated strings
// (a catalog text is a view into the embedded catalog, not terminated).
#pragma once

#include <string>
#include <string_view>

#include "zvlogic/i18n.h"

namespace zv::ui {

inline std::string tr(std::string_view key) {
  return std::string(i18n::tr(key));
}

}  // namespace zv::ui
