// The identifier protection gives a file without one.
#pragma once

#include <array>

#include "zvcore/doc.h"
#include "zvcore/tools/protect.h"

namespace zv::protect {

// The /ID string given to a file that has none: SipHash-1-3 (keys 0) over
// the object count and, per object in order, its number, generation and, for
// a string, its length and bytes; big-endian.
std::array<std::uint8_t, 8> file_identifier(PdfDocument& doc);

}  // namespace zv::protect
