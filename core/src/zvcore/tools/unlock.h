// Unlock: open a protected PDF with its password and write it without
// encryption.
#pragma once

#include <cstdint>
#include <span>

#include "zvcore/secret.h"
#include "zvcore/types.h"

namespace zv::unlock {

// Reads with password (an empty one included) and saves with the save
// convention, unencrypted; the /ID stays as it was. A password the security
// handler does not accept gives WrongPassword, an unprotected input
// InvalidArgument.
Result<Bytes> unlock(std::span<const std::uint8_t> pdf, const SecretString& password);

}  // namespace zv::unlock
