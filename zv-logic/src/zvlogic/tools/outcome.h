// The result of a tool operation: new bytes with a translated message, an
// unchanged document with a message, or the core's error.
#pragma once

#include <string>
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

}  // namespace zv::tools
