/*
 * Derives two lists: printable names from written paths, and the desktop's files from a parsed
 * command or, failing that, the raw arguments.
 */
#include "zvapp/main/handoff.h"

#include "zvcore/utf8.h"
#include "zvlogic/tools/output.h"

namespace zv::main {

std::vector<std::string> output_file_names(std::span<const std::filesystem::path> paths) {
  std::vector<std::string> names;
  for (const auto& path : paths) {
    if (auto name = tools::file_name_of(path)) names.push_back(utf8::encode(utf8::decode(*name)));
  }
  return names;
}

DesktopStart desktop_start(const cli::CliCommand& command, std::span<const std::string> argv) {
  DesktopStart start{.program = argv.empty() ? std::string("zorvia") : argv.front()};
  if (const auto* open = std::get_if<cli::Open>(&command)) {
    start.files = open->files;
  } else if (argv.size() > 1) {
    // The first "--" only ends the options (a file may start with '-').
    bool options_ended = false;
    // Only the first "--" is dropped: "zorvia -- -b.pdf --" gives the files "-b.pdf" and "--". The
    // size check above keeps subspan(1) in range.
    for (const auto& arg : argv.subspan(1)) {
      if (arg == "--" && !options_ended) {
        options_ended = true;
        continue;
      }
      start.files.emplace_back(arg);
    }
  }
  return start;
}

}  // namespace zv::main
