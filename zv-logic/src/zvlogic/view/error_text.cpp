#include "zvlogic/view/error_text.h"

#include "zvlogic/i18n.h"

namespace zv::tools_panel {

std::string_view engine_error_text(CoreErrorKind kind) {
  switch (kind) {
    case CoreErrorKind::InvalidArgument:
      return i18n::tr("engine.error.invalidArgument");
    case CoreErrorKind::Write:
      return i18n::tr("engine.error.write");
    case CoreErrorKind::Encrypted:
      return i18n::tr("password.message");
    case CoreErrorKind::WrongPassword:
      return i18n::tr("password.wrong");
    case CoreErrorKind::Parse:
    case CoreErrorKind::LimitExceeded:
      break;
  }
  return i18n::tr("engine.error.parse");
}

}  // namespace zv::tools_panel
