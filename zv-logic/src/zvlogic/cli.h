// The command line: what the arguments ask for, the help text, and the
// headless runs of compress, merge, extract-text and to-images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zv::cli {

enum class ServiceTool : std::uint8_t { Compress = 0, Merge = 1, ExtractText = 2, ToImages = 3 };

// The resolution of the pages to-images writes.
inline constexpr std::uint32_t kImagesDpi = 150;

// "compress", "merge", "extract-text", "to-images".
std::string_view command_word(ServiceTool tool);

// Paths are byte strings as the operating system gave them; they need not be
// valid UTF-8.
struct ServiceRequest {
  ServiceTool tool = ServiceTool::Compress;
  std::vector<std::filesystem::path> files;  // never empty
  std::optional<std::filesystem::path> output;
  bool notify = false;
};

// No command word: every argument is a file for the desktop application.
struct NotACommand {};
// "open" and the files after it, taken unchanged.
struct Open {
  std::vector<std::filesystem::path> files;
};
struct Help {};
struct Version {};
struct Service {
  ServiceRequest request;
};
// A wrong usage: the command word it is about (empty for the desktop's
// arguments) and the problem, in the interface language.
struct UsageError {
  std::string command;
  std::string problem;
};

using CliCommand = std::variant<NotACommand, Open, Help, Version, Service, UsageError>;

// The arguments after the program name. Prints nothing, never fails. An
// argument for the desktop that looks like an option (a '-' and more, before
// any "--") is a usage error unless a file of that name exists.
CliCommand parse_args(std::span<const std::string> args);

// "zorvia COMMAND: problem" (or "zorvia: problem") and the hint to the help,
// each line ending with a newline.
std::string usage_text(const UsageError& error);

// The help text in the interface language, ending with a newline.
std::string help_text();
// "zorvia 1.6.0", without a newline.
std::string version_line();

struct ServiceReport {
  std::vector<std::filesystem::path> written;    // files, or folders for to-images
  std::vector<std::filesystem::path> unchanged;  // inputs compress could not shrink
  std::vector<std::string> errors;               // in the order they arose
};

// Runs one request to the end; a failure with one file does not stop the
// others. Outputs are new files: nothing existing is overwritten.
ServiceReport run_service(const ServiceRequest& request);

// The already-optimal sentence (once, when some input was unchanged), then
// every error line, joined with "\n"; empty when there is nothing to say.
// The notification's body.
std::string report_text(const ServiceReport& report);

// What a run says on standard error: each unchanged input with the
// already-optimal sentence, then every error line, each line as
// "zorvia COMMAND: " and the line, ending with a newline; empty when there
// is nothing to say.
std::string terminal_text(ServiceTool tool, const ServiceReport& report);

// The system's description of an errno in the interface language, as the
// C library's translations give it (English where it has none).
std::string system_reason(int err);

// The largest file the command line reads: half the machine's memory, so
// that the document's own structures still fit beside its bytes.
std::uint64_t max_input_bytes();

// The translated title of a successful run's notification.
std::string_view done_title(ServiceTool tool);

// The last normal component of a path as text (invalid UTF-8 shown as
// U+FFFD), or the whole path for ".", "/" and names ending in "..".
std::string display_name(const std::filesystem::path& path);
// The whole path as text, invalid UTF-8 shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace zv::cli
