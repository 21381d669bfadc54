// The error value of every core PDF operation.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zvcore/types.h"

namespace zv {

// Thrown by a capped decoding pipeline when a stream grows past
// kMaxDecodedStreamBytes; mapped to LimitExceeded.
class DecodeLimitError : public std::runtime_error {
 public:
  DecodeLimitError();
};

namespace error {

// Converts a failure of the object model (qpdf throws) into a CoreError:
// the decoded-stream cap gives LimitExceeded, everything else Parse; the
// message is the library's own text.
CoreError from_pdf_error(const std::exception& e);

// An input/output or writer failure: Write with the failure's own text.
CoreError from_io_error(std::string_view what);
CoreError from_io_error(const std::exception& e);

// The display text: a fixed Spanish prefix followed by the message.
std::string fmt(const CoreError& e);

}  // namespace error
}  // namespace zv
