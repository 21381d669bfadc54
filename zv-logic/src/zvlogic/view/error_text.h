// The one sentence shown for a failure of the core, chosen by its kind only:
// the message a CoreError carries never reaches the user through this.
#pragma once

#include <string_view>

#include "zvcore/types.h"

namespace zv::tools_panel {

std::string_view engine_error_text(CoreErrorKind kind);

}  // namespace zv::tools_panel
