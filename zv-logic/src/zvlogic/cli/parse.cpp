// Reading the arguments, the help and version texts, and how paths are shown.
#include <sys/stat.h>

#include <array>

#include "zvcore/utf8.h"
#include "zvlogic/cli.h"
#include "zvlogic/i18n.h"
#include "zvlogic/tools/output.h"
#include "zvlogic/version.h"

namespace zv::cli {
namespace {

namespace fs = std::filesystem;

// Turns the argument list into one CliCommand value and builds the strings the command line
// prints. parse_args picks a route from the first argument alone: help, version, open, a service
// word for parse_service, or desktop_files for what is left. The table links service words and
// tools in both directions, searched by word in parse_args and indexed by tool in command_word.
// Bad usage comes back as a UsageError value, which usage_text words for the terminal.
constexpr std::array<std::pair<std::string_view, ServiceTool>, 4> kCommands = {{
    {"compress", ServiceTool::Compress},
    {"merge", ServiceTool::Merge},
    {"extract-text", ServiceTool::ExtractText},
    {"to-images", ServiceTool::ToImages},
}};

// For display only: the round trip may change the bytes, so the result must not be used to open a
// file.
std::string lossy(std::string_view bytes) {
  return utf8::encode(utf8::decode(bytes));
}

UsageError unknown_option(std::string command, std::string_view arg) {
  return {std::move(command), i18n::fill_placeholders(i18n::tr("cli.usage.unknownOption"), {arg})};
}

CliCommand parse_service(ServiceTool tool, std::span<const std::string> rest) {
  const std::string word(command_word(tool));
  ServiceRequest request{.tool = tool};
  bool end_of_options = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    // Tested before the options, so after "--" even "--notify" is a file, and so is a name that is
    // not valid UTF-8, whatever it starts with.
    if (end_of_options || !utf8::is_valid(arg)) {
      request.files.emplace_back(arg);
    } else if (arg == "--notify") {
      request.notify = true;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= rest.size())
        return UsageError{word, std::string(i18n::tr("cli.usage.needsFolder"))};
      // The next argument is taken whatever it looks like, and ++i keeps the loop from reading it
      // again: "-o --notify" names a folder "--notify". A later output option replaces an earlier
      // one.
      request.output = fs::path(rest[++i]);
    } else if (arg.starts_with("--output=")) {
      // 9 is the length of "--output=", so "--output=out" gives "out".
      request.output = fs::path(arg.substr(9));
    } else if (arg == "--") {
      end_of_options = true;
    } else if (arg.size() >= 2 && arg[0] == '-') {
      // A lone "-" is too short to get here and counts as a file name.
      return unknown_option(word, arg);
    } else {
      request.files.emplace_back(arg);
    }
  }
  // Checked after the loop, so an unknown option is reported ahead of missing files.
  if (request.files.empty()) return UsageError{word, std::string(i18n::tr("cli.usage.noFiles"))};
  return Service{std::move(request)};
}

// The desktop takes files only: a mistyped option must not open a window
// that then fails to open it. "--" ends the options; a file whose name
// starts with '-' is still opened.
CliCommand desktop_files(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-' || !utf8::is_valid(arg)) continue;
    struct stat st {};
    // lstat does not follow links, so a dangling link whose name starts with '-' still counts as
    // present.
    if (::lstat(arg.c_str(), &st) != 0) return unknown_option("", arg);
  }
  return NotACommand{};
}

// Left-justified in a field of width characters (code points, so that "…"
// counts once).
std::string padded(std::string_view text, std::size_t width) {
  std::size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: the three bytes of "…" (E2 80
  // A6) add 1.
  for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::string out(text);
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

}  // namespace

std::string_view command_word(ServiceTool tool) {
  // The tool's numeric value is the index, so the table must keep the order of the ServiceTool
  // values, counted from 0.
  return kCommands[static_cast<std::size_t>(tool)].first;
}

CliCommand parse_args(std::span<const std::string> args) {
  if (args.empty()) return NotACommand{};
  const std::string& first = args.front();
  // The longest word, "extract-text", has 12 bytes; a longer command needs a higher limit here or
  // it is never matched.
  if (!utf8::is_valid(first) || first.size() < 2 || first.size() > 12) return desktop_files(args);
  if (first == "-h" || first == "help" || first == "--help") return Help{};
  if (first == "version" || first == "--version") return Version{};
  if (first == "open") {
    Open open;
    // Nothing after "open" is read as an option, so a name starting with '-' passes through as a
    // file.
    for (const auto& arg : args.subspan(1)) open.files.emplace_back(arg);
    return open;
  }
  for (const auto& [word, tool] : kCommands) {
    if (first == word) return parse_service(tool, args.subspan(1));
  }
  return desktop_files(args);
}

std::string usage_text(const UsageError& error) {
  std::string out = "zorvia";
  if (!error.command.empty()) out += " " + error.command;
  out += ": " + error.problem + "\n";
  out +=
      i18n::fill_placeholders(i18n::tr("cli.usage.tryHelp"), {std::string_view("zorvia --help")});
  out += "\n";
  return out;
}

std::string version_line() {
  return "zorvia " + std::string(kVersion);
}

std::string help_text() {
  // These are the message keys the service run builds its output names from, so the help shows the
  // names really used.
  const std::string compressed(i18n::tr("service.suffix.compressed"));
  const std::string merged(i18n::tr("service.merge.filename"));
  const std::string images(i18n::tr("service.suffix.images"));
  const std::pair<std::string, std::string> usage[] = {
      {"zorvia [FILE.pdf…]", "open the app (with these files, as tabs)"},
      {"zorvia open FILE.pdf…", "the same"},
      {"zorvia compress FILE.pdf…", "save NAME" + compressed + ".pdf next to each file"},
      {"zorvia merge FILE.pdf FILE.pdf…", "join them, in this order, into " + merged},
      {"zorvia extract-text FILE.pdf…", "save the text of each file as NAME.txt"},
      {"zorvia to-images FILE.pdf…", "one PNG per page (" + std::to_string(kImagesDpi) +
                                         " dpi) in the folder NAME" + images + "/"},
  };
  const std::pair<std::string_view, std::string_view> options[] = {
      {"-o, --output FOLDER", "write there instead of next to each file"},
      {"--notify", "show a desktop notification when done"},
      {"-h, --help", "this help"},
      {"--version", "the version"},
  };
  std::string out = "Zorvia " + std::string(kVersion) + "\n\nUsage:\n";
  for (const auto& [synopsis, description] : usage) {
    // The longest synopsis, that of merge, has 31 characters, which leaves 4 spaces before its
    // description.
    out += "  " + padded(synopsis, 35) + description + "\n";
  }
  out += "\nOptions:\n";
  for (const auto& [option, description] : options) {
    out += "  " + padded(option, 22) + std::string(description) + "\n";
  }
  out += "\nNothing is ever overwritten: an existing name becomes \"NAME (2)\".\n";
  out += "\nExit status: 0 done, 1 something failed, 2 wrong usage.\n";
  return out;
}

std::string display_name(const fs::path& path) {
  if (auto name = tools::file_name_of(path)) return lossy(*name);
  return display_path(path);
}

std::string display_path(const fs::path& path) {
  return lossy(path.native());
}

}  // namespace zv::cli
