// Password protection: AES-256 encryption (standard security handler,
// revision 6) with every permission granted, written with a classic
// cross-reference table.
#pragma once

#include <array>
#include <optional>

#include <span>

#include "zvcore/secret.h"
#include "zvcore/types.h"

namespace zv::protect {

// Encrypts under user_password, which must not be empty, and owner_password
// (user_password when absent or empty). The file key is drawn from the
// operating system's random source for every call; a failing source fails
// the call. The input's /ID is kept; a file without one gets the identifier
// below.
Result<Bytes> protect(std::span<const std::uint8_t> pdf, const SecretString& user_password,
                      const std::optional<SecretString>& owner_password = std::nullopt);

}  // namespace zv::protect
