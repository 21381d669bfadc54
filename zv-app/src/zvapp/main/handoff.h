// What a run hands on: the names of the files it wrote, and the files the
// desktop application is started with.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "zvlogic/cli.h"

namespace zv::main {

// The last component of each path as text (invalid UTF-8 as U+FFFD); paths
// without a file name are skipped.
std::vector<std::string> output_file_names(std::span<const std::filesystem::path> paths);

// What the desktop application is started with: the program name and the
// files to open as paths, bytes kept as given. Files are handed over as a
// list, never as arguments to parse again, so that a name starting with "-"
// stays a file.
struct DesktopStart {
  std::string program;
  std::vector<std::filesystem::path> files;
};
// Every argument after the program name for no command word; the listed
// files for "open".
DesktopStart desktop_start(const cli::CliCommand& command, std::span<const std::string> argv);

}  // namespace zv::main
