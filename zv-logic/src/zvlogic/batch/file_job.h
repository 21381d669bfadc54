// One PDF on disk through a preset: read it (regular files only), run the
// steps, and write the result into a folder under a name that never
// replaces a file. The batch runs and the watched folders share it; it runs
// on a worker thread and touches nothing else.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvlogic/folders.h"
#include "zvlogic/presets.h"

namespace zv::batch_window {

// Exactly one of output and error is set.
struct BatchFileResult {
  std::filesystem::path input;
  std::optional<std::filesystem::path> output;
  std::optional<std::string> error;
};

// What one worker job of a batch owns; the preset is shared read-only by
// every job of the run.
struct BatchFileJob {
  std::filesystem::path input;
  std::shared_ptr<const presets::BatchPreset> preset;
  std::string suffix;
  std::filesystem::path output_folder;
};

// The output's file name: the input's stem, the suffix, "." and its
// extension (case kept; "pdf" when it has none).
std::string output_file_name(const std::filesystem::path& input, std::string_view suffix);

// Never fails as a call: every failure is the result's error. The folder
// must exist.
BatchFileResult run_preset_on_file(const std::filesystem::path& input,
                                   const presets::BatchPreset& preset, std::string_view suffix,
                                   const std::filesystem::path& output_folder);
BatchFileResult run_batch_job(const BatchFileJob& job);

}  // namespace zv::batch_window

namespace zv::watched {

// One processing run of a watched folder: its ready files, in order.
struct WatchedFolderJob {
  folders::WatchedFolder folder;
  presets::BatchPreset preset;
  std::vector<std::filesystem::path> files;
};

// The folder that receives a watched folder's outputs, made when missing.
// Only the subfolder itself is created, never a missing watched folder
// above it, and an entry of that name that is not a real directory (a link
// back into the watched folder would make every output a new input) is
// refused.
std::expected<std::filesystem::path, std::string> prepare_output_folder(
    const folders::WatchedFolder& folder);

// The worker body: one result per file, in order. When the output folder
// cannot be had, every file fails with that error.
std::vector<batch_window::BatchFileResult> process_folder_job(const WatchedFolderJob& job);

}  // namespace zv::watched
