// Password protection: AES-256 encryption (standard security handler,
// revision 6) with every permission granted, written with a classic
// cross-reference table.
#pragma once

#include <array>
#include <optional>

#include "doc.h"
#include "secret.h"

namespace zv::protect {

// Encrypts under user_password, which must not be empty, and owner_password
// (user_password when absent or empty). The file key is drawn from the
// operating system's random source for every call; a failing source fails
// the call. The input's /ID is kept; a file without one gets the identifier
// below.
Result<Bytes> protect(std::span<const std::uint8_t> pdf, const SecretString& user_password,
                      const std::optional<SecretString>& owner_password = std::nullopt);

// The /ID string given to a file that has none: SipHash-1-3 (keys 0) over
// the object count and, per object in order, its number, generation and, for
// a string, its length and bytes; big-endian.
std::array<std::uint8_t, 8> file_identifier(PdfDocument& doc);

}  // namespace zv::protect
