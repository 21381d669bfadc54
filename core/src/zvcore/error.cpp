/*
 * Maps exceptions to CoreError values and renders those as Spanish text with a prefix for their
 * kind.
 */
#include "zvcore/error.h"

namespace zv {

DecodeLimitError::DecodeLimitError()
    : std::runtime_error("un flujo decodificado supera el límite de " +
                         std::to_string(kMaxDecodedStreamBytes) + " bytes") {}

namespace error {

CoreError from_pdf_error(const std::exception& e) {
  // The test is on the dynamic type, so callers must pass the caught exception by reference; a
  // copy sliced to std::exception would be reported as a parse error.
  if (const auto* cap = dynamic_cast<const DecodeLimitError*>(&e)) {
    return CoreError::limit_exceeded(cap->what());
  }
  return CoreError::parse(e.what());
}

CoreError from_io_error(std::string_view what) {
  return CoreError::write(std::string(what));
}

CoreError from_io_error(const std::exception& e) {
  return from_io_error(e.what());
}

std::string fmt(const CoreError& e) {
  switch (e.kind) {
    case CoreErrorKind::Parse:
      return "error de parseo PDF: " + e.message;
    case CoreErrorKind::InvalidArgument:
      return "argumento inválido: " + e.message;
    case CoreErrorKind::Write:
      return "error al escribir PDF: " + e.message;
    case CoreErrorKind::Encrypted:
      return "PDF cifrado: " + e.message;
    case CoreErrorKind::WrongPassword:
      // The one kind whose message is left out of the text.
      return "contraseña incorrecta";
    case CoreErrorKind::LimitExceeded:
      return "límite superado: " + e.message;
  }
  // Reached only by a kind that no case above names.
  return e.message;
}

}  // namespace error
}  // namespace zv
