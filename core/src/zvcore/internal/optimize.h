// The compacting steps, for the tools that finish with them.
#pragma once

#include <set>

#include "zvcore/doc.h"
#include "zvcore/tools/optimize.h"

namespace zv::optimize {

// The compacting steps on a loaded, unprotected document; image
// recompression finishes with them. Streams listed in keep_as_is are not
// compressed. Returns a copy of input when the result is not shorter.
Result<Bytes> compact(PdfDocument& doc, std::span<const std::uint8_t> input,
                      const std::set<ObjectRef>& keep_as_is = {});

}  // namespace zv::optimize
