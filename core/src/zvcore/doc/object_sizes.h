// The size check of the objects in a file's object table, made before the
// object model parses any of them.
#pragma once

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>

#include <cstdint>
#include <optional>
#include <span>

#include "zvcore/types.h"

namespace zv::doc {

// The object model holds each value of an object (a number, a name, an array,
// a dictionary entry's value...) in an allocation of its own, about 300 bytes
// a value, and parses an object whole as soon as anything of it is read: an
// array of a million numbers (a few megabytes in the file) takes some 300 MB
// and a second, and nothing we do with the document can avoid parsing the
// page or the catalog that holds it. A file with an object of more values
// than this is refused when it is loaded. 200,000 values cost the object
// model about 60 MB, and leave room for a name tree leaf of the 50,000
// entries that removing attachments reads, or a flat page list of 100,000
// pages.
inline constexpr std::uint64_t kMaxObjectValues = 200'000;

// The values of one object written in bytes, counted up to the end of the
// object ("endobj", or "stream" for a stream's dictionary) or of the bytes,
// and stopped once past limit; references ("12 0 R") count as one value.
struct ValueCount {
  std::uint64_t values = 0;
  bool ended = false;  // the end of the object was reached
};
ValueCount count_object_values(std::span<const std::uint8_t> bytes, std::uint64_t limit);

// The first object of the table with more than kMaxObjectValues values, read
// from the file's bytes: each object stored in the file whose span up to the
// next one could hold that many, and each object stream whose decoded data
// could. Nothing of the document but the object streams' dictionaries is
// parsed; what cannot be read is left to the object model to report.
std::optional<std::uint32_t> find_oversized_object(QPDF& pdf, InputSource& input);

// The refusal of such a file: LimitExceeded about a too large object.
CoreError oversized_object_error(std::uint32_t object_number);

}  // namespace zv::doc
