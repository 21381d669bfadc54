#include "zvlogic/tools/protection.h"

#include <optional>
#include <string>

#include "zvcore/tools/protect.h"
#include "zvcore/tools/unlock.h"
#include "zvlogic/i18n.h"
#include "zvlogic/tools/reading.h"

namespace zv::tools {

ToolOutcome protect(std::span<const std::uint8_t> pdf, const ProtectSettings& settings) {
  if (settings.user_password.empty()) return invalid_settings("falta la contraseña");
  std::optional<SecretString> owner;
  if (!settings.owner_password.empty()) owner = settings.owner_password;
  return changed_or_failed(zv::protect::protect(pdf, settings.user_password, owner),
                           std::string(i18n::tr("PDF protegido con contraseña.")));
}

ToolOutcome unlock(std::span<const std::uint8_t> pdf, const SecretString& password) {
  // A file protected only by an owner password opens with the empty one,
  // which then unlocks it; any other file needs a password typed.
  if (password.empty() && !may_be_protected(pdf)) return invalid_settings("falta la contraseña");
  return changed_or_failed(zv::unlock::unlock(pdf, password),
                           std::string(i18n::tr("PDF desbloqueado.")));
}

}  // namespace zv::tools
