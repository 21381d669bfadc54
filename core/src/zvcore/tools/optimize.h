// Compacting re-save: compress unfiltered streams, drop what nothing
// reaches, renumber densely and write with object streams. The input comes
// back unchanged when that gains nothing.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>

#include "zvcore/types.h"

namespace zv::optimize {

Result<Bytes> optimize(std::span<const std::uint8_t> pdf);

// The same for a file, which is read as it is needed rather than held whole:
// the compacted document, or none when it would not be shorter than the file.
Result<std::optional<Bytes>> optimize_file(const std::string& path);

}  // namespace zv::optimize
