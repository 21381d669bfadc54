// Reading and writing whole files off the main thread, and the text shown
// for a path.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "zvlogic/task.h"

namespace zv::files {

using Bytes = std::vector<std::uint8_t>;

struct ReadFile {
  std::string display_name;
  Bytes contents;
};

// The last component as text (invalid UTF-8 as U+FFFD), else the whole path.
std::string display_name(const std::filesystem::path& path);

// Every file whole, in order; or, for the first that fails, the translated
// sentence naming it and why, with the system's error text. Only regular
// files are read: a folder fails as EISDIR, a device, FIFO or socket as
// EINVAL. A file of more than max_bytes is refused before it is read, with
// the sentence saying it is too large for this computer.
std::expected<std::vector<ReadFile>, std::string> read_files_now(
    const std::vector<std::filesystem::path>& paths, std::uint64_t max_bytes);
// The same up to storage::whole_read_limit().
std::expected<std::vector<ReadFile>, std::string> read_files_now(
    const std::vector<std::filesystem::path>& paths);
// The same on a worker thread.
task::Task<std::expected<std::vector<ReadFile>, std::string>> read_files(
    std::vector<std::filesystem::path> paths);

// The files' contents, in order, taken out of them.
std::vector<Bytes> contents_of(std::vector<ReadFile> files);

// Atomic replacement on a worker thread; the translated sentence saying why
// on failure.
task::Task<std::expected<void, std::string>> write_file(std::filesystem::path path, Bytes bytes);

}  // namespace zv::files
