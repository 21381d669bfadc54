// The operations of password protection and unlocking.
#pragma once

#include <cstdint>
#include <span>

#include "zvcore/secret.h"
#include "zvlogic/tools/outcome.h"

namespace zv::tools {

struct ProtectSettings {
  SecretString user_password;
  SecretString owner_password;  // empty: the user password serves as both
};

ToolOutcome protect(std::span<const std::uint8_t> pdf, const ProtectSettings& settings);
// A wrong password comes back as the core's WrongPassword. The empty
// password is tried only on bytes that may be protected (a file protected
// only by an owner password opens with it).
ToolOutcome unlock(std::span<const std::uint8_t> pdf, const SecretString& password);

}  // namespace zv::tools
