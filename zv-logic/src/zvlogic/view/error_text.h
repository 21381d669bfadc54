// The sentences shown for failures, chosen by their kind: the one sentence
// for a failure of the core (the message a CoreError carries never reaches
// the user through it), and those for a file that could not be read or
// written, followed by the system's own text where the system gave one.
#pragma once

#include <string>
#include <string_view>

#include "zvcore/types.h"
#include "zvlogic/storage.h"

namespace zv::tools_panel {

std::string_view engine_error_text(CoreErrorKind kind);
// The sentence for a failure of the core: its cause's own where it has one
// (an image that cannot be read, a document without a password, a second
// PDF that is protected), else the kind's.
std::string engine_error_text(const CoreError& error);

}  // namespace zv::tools_panel

namespace zv::files {

// The sentence, then on a line of its own the lead-in with the system's text
// isolated in its own direction; the sentence alone when there is no text.
std::string with_system_text(std::string_view sentence, std::string_view system_text);

// Why a file could not be read, from the errno of the read. EISDIR, EINVAL
// and EFBIG are the reader's own findings (a folder; a device, FIFO or
// socket; a file too large to hold) and carry no system text.
std::string read_failure_reason(int err);
// A reason given for one file: the file's name isolated, then the reason,
// as the interface language joins them ("“a.pdf”: …", "« a.pdf » : …").
std::string in_file(std::string_view file_name, std::string_view reason);
// in_file of the file named and read_failure_reason.
std::string read_failure_text(std::string_view file_name, int err);

// Why a file could not be written: a system error carries the system's text,
// the writer's own failures (generic codes) only their sentence.
std::string write_failure_text(const storage::IoError& error);

}  // namespace zv::files
