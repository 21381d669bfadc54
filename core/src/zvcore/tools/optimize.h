// Compacting re-save: compress unfiltered streams, drop what nothing
// reaches, renumber densely and write with object streams. The input comes
// back unchanged when that gains nothing.
#pragma once

#include <set>

#include <span>

#include "zvcore/types.h"

namespace zv::optimize {

Result<Bytes> optimize(std::span<const std::uint8_t> pdf);

}  // namespace zv::optimize
