// The result of a tool operation: new bytes with a translated message, an
// unchanged document with a message, or the core's error.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "zvcore/error.h"

namespace zv::tools {

struct Changed {
  Bytes bytes;
  std::string message;
};

struct Unchanged {
  std::string message;
};

struct Failed {
  CoreError error;
};

using ToolOutcome = std::variant<Changed, Unchanged, Failed>;

// The failure of an operation's own check: a fixed Spanish text, shown
// untranslated.
inline ToolOutcome invalid_settings(std::string_view text) {
  return Failed{CoreError::invalid_argument(std::string(text))};
}

// The core's new bytes with the translated message, or its error unchanged.
inline ToolOutcome changed_or_failed(Result<Bytes> result, std::string message) {
  if (!result) return Failed{std::move(result.error())};
  return Changed{std::move(*result), std::move(message)};
}

}  // namespace zv::tools
