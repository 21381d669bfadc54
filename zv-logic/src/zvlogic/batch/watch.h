// The watched folders without their monitors: what starting to watch one
// folder comes to, the notices that go with it, and what the watched-folders
// page shows beside the list.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zvlogic/batch/file_job.h"
#include "zvlogic/folders.h"
#include "zvlogic/presets.h"

namespace zv::watched {

enum class StartVerdict : std::uint8_t {
  Watch,           // go ahead: monitor the folder with this preset
  AlreadyWatched,  // its watch stays as it is
  PresetMissing,   // pause it
  NeedsPassword,   // pause it
  NotRunnable,     // pause it: the batch tab would not run the preset either
  Unreachable,     // keep it enabled, unwatched, with a notice
};

struct StartDecision {
  StartVerdict verdict = StartVerdict::Watch;
  std::optional<presets::BatchPreset> preset;  // with Watch
  std::string notice;                          // with the pauses and Unreachable
};

// The path is followed when it is a link; anything but a directory one can
// read is unreachable.
bool is_reachable_folder(const std::filesystem::path& path);

StartDecision start_decision(const folders::WatchedFolder& folder,
                             std::span<const presets::BatchPreset> presets, bool already_watched,
                             bool reachable);

// The notice of a folder that cannot be read any more.
std::string permission_lost_notice(const std::filesystem::path& path);

// After a processing run: the notice (and notification body), how many
// files were written, and the names of the failed files to try again.
struct RunReport {
  std::size_t written = 0;
  std::string notice;
  std::vector<std::string> failed_names;
};
RunReport run_report(std::span<const batch_window::BatchFileResult> results,
                     const std::filesystem::path& folder);
// The notice of a file that failed for the last time: its name and why.
std::string file_failed_notice(std::string_view name, std::string_view reason);

// ---- the page ---------------------------------------------------------------------

// Any of its steps rebuilds the document.
bool rebuilds_document(const presets::BatchPreset& preset);
// The presets a folder can use, in order.
std::vector<presets::BatchPreset> usable_presets(std::span<const presets::BatchPreset> presets);

// The notes under the add button, in order.
std::vector<std::string> page_notes(std::span<const presets::BatchPreset> presets);
// The entry of a preset in the add dialog's list.
std::string preset_choice_label(const presets::BatchPreset& preset);
// "preset name → subfolder", or the deleted-preset text.
std::string row_subtitle(const folders::WatchedFolder& folder,
                         std::span<const presets::BatchPreset> presets);
// The switch's accessible label.
std::string toggle_label(const folders::WatchedFolder& folder);

}  // namespace zv::watched
