// Reading a protected file whose password is not known.
#pragma once

#include "zvcore/doc.h"

namespace zv::doc {

// Opens bytes that doc::load_document refuses for want of a password, for
// reading the structure that the standard security handler leaves in clear:
// dictionaries, arrays, numbers, names and references. Strings and stream
// data of such a document are still encrypted, and objects kept inside
// object streams cannot be read at all (they read as null), so callers must
// not use either. A file that opens without a password is loaded as usual,
// without the sparse renumbering of doc::load_document. Other reader failures
// are returned as doc::load_document returns them.
Result<PdfDocument> load_without_password(std::span<const std::uint8_t> bytes);

}  // namespace zv::doc
