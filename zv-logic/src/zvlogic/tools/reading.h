// What the runs that only read a tab's document work on. A tab shows what
// its viewer can open; these make the same bytes readable by the core
// library: a protected file decrypted with the password the tab holds (a
// file protected only by an owner password opens with the empty one), and
// a file whose trailer was lost given one that names its catalog, which is
// how the viewer finds its way into such a file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zvcore/secret.h"
#include "zvcore/types.h"

namespace zv::tools {

// Whether the bytes may be protected: every protected file names its
// /Encrypt entry in a trailer or cross-reference stream, which are never
// compressed. False is certain; true is confirmed only by opening the file.
bool may_be_protected(std::span<const std::uint8_t> pdf);

// A decrypted copy of protected bytes that open with the password (the
// empty one: a file protected only by an owner password); none when the
// bytes are not protected or the password does not open them.
std::optional<Bytes> decrypted_copy(std::span<const std::uint8_t> pdf,
                                    const SecretString& password);

// The bytes with a trailer appended that names the catalog, when the file
// has a catalog object (the last one defined, as later updates override
// earlier ones); none when no catalog is found. A reader that rebuilds the
// cross-reference table then finds a trailer even where the file's own was
// cut off.
std::optional<Bytes> with_found_trailer(std::span<const std::uint8_t> pdf);

}  // namespace zv::tools
