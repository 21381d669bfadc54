// The plain value types of the core library's interface: bytes, the error
// value and results, page selections. No object-model header comes in here,
// so callers of the tools compile without qpdf.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

using Bytes = std::vector<std::uint8_t>;

// The order of the kinds is part of the interface: the application maps each
// kind to a translated text by its position.
enum class CoreErrorKind : std::uint8_t {
  Parse = 0,
  InvalidArgument = 1,
  Write = 2,
  Encrypted = 3,
  WrongPassword = 4,
  LimitExceeded = 5,
};

// What a failure is about, where its kind alone would blame the wrong thing
// (an image that cannot be read is no damaged PDF): the interface has a
// sentence of its own for each.
enum class CoreErrorCause : std::uint8_t {
  None = 0,
  Image = 1,           // an image given to the operation, or the one it writes
  NotProtected = 2,    // removing a password from a document that has none
  OtherPdf = 3,        // a second PDF given to the operation (overlay, merge)
  LargeObject = 4,     // an object of the PDF holds more values than can be read
  AttachmentTree = 5,  // the attachments' name tree goes past what a change reads of it
};

struct CoreError {
  CoreErrorKind kind = CoreErrorKind::Parse;
  // Empty for WrongPassword, which carries no message.
  std::string message;
  CoreErrorCause cause = CoreErrorCause::None;
  // The limit a LimitExceeded ran into, in the cause's unit (pixels for an
  // image, values for an object); 0 when none is told.
  std::uint64_t limit = 0;

  static CoreError parse(std::string m) { return {CoreErrorKind::Parse, std::move(m)}; }
  static CoreError invalid_argument(std::string m) {
    return {CoreErrorKind::InvalidArgument, std::move(m)};
  }
  static CoreError write(std::string m) { return {CoreErrorKind::Write, std::move(m)}; }
  static CoreError encrypted(std::string m) { return {CoreErrorKind::Encrypted, std::move(m)}; }
  static CoreError wrong_password() { return {CoreErrorKind::WrongPassword, {}}; }
  static CoreError limit_exceeded(std::string m) {
    return {CoreErrorKind::LimitExceeded, std::move(m)};
  }

  bool operator==(const CoreError&) const = default;
};

template <class T>
using Result = std::expected<T, CoreError>;
using Status = std::expected<void, CoreError>;

inline std::unexpected<CoreError> fail(CoreError e) {
  return std::unexpected(std::move(e));
}

// The error with its cause, unless it already has one (the innermost
// finding holds).
inline CoreError about(CoreError e, CoreErrorCause cause, std::uint64_t limit = 0) {
  if (e.cause == CoreErrorCause::None) {
    e.cause = cause;
    if (e.limit == 0) e.limit = limit;
  }
  return e;
}

// The message every tool gives for a protected input it cannot work on.
inline constexpr std::string_view kEncryptedInputMessage =
    "el PDF de entrada está cifrado: desbloquéalo primero (usa `unlock`)";

// Every stream the library decodes stops at this many decoded bytes; a larger
// stream fails with LimitExceeded. One cap for the whole library, so that a
// small hostile file cannot make any operation allocate without bound.
inline constexpr std::uint64_t kMaxDecodedStreamBytes = 256ull * 1024 * 1024;

// 1-based page numbers in the caller's order, duplicates kept; empty means
// every page.
using PageSelection = std::vector<std::uint32_t>;

}  // namespace zv
