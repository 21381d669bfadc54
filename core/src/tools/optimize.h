// Compacting re-save: compress unfiltered streams, drop what nothing
// reaches, renumber densely and write with object streams. The input comes
// back unchanged when that gains nothing.
#pragma once

#include <set>

#include "doc.h"

namespace zv::optimize {

Result<Bytes> optimize(std::span<const std::uint8_t> pdf);

// The compacting steps on a loaded, unprotected document; image
// recompression finishes with them. Streams listed in keep_as_is are not
// compressed. Returns a copy of input when the result is not shorter.
Result<Bytes> compact(PdfDocument& doc, std::span<const std::uint8_t> input,
                      const std::set<ObjectRef>& keep_as_is = {});

}  // namespace zv::optimize
