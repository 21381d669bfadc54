// The batch window without widgets: the file list, the run's bookkeeping
// (one file after another, stopping before the next file once cancelled),
// what the end of a run reports, and what every widget of the batch tab
// shows for a given state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zvlogic/batch/file_job.h"
#include "zvlogic/presets.h"

namespace zv::batch_window {

// ---- the file list -------------------------------------------------------------

// A name ending in ".pdf" (any case) after something that is not a leading dot.
bool is_pdf_name(const std::filesystem::path& path);
// Equal component by component: "a//b.pdf" and "a/./b.pdf" are "a/b.pdf".
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Appends the PDF-named paths not listed yet, in order; true when the list
// was given anything to look at (an empty input changes nothing).
bool append_pdf_paths(std::vector<std::filesystem::path>& files,
                      std::span<const std::filesystem::path> paths);
// Removes every listed path equal to this one.
void remove_path(std::vector<std::filesystem::path>& files, const std::filesystem::path& path);

// ---- a run -------------------------------------------------------------------------

struct BatchProgress {
  bool running = false;
  std::size_t total = 0;
  std::size_t done = 0;
  std::optional<std::string> current_file;
  std::vector<BatchFileResult> results;
};

// Why a run does not start: nothing to do with it yet.
bool can_start(const std::vector<std::filesystem::path>& files,
               const std::optional<std::filesystem::path>& folder,
               const presets::BatchPreset& draft);

// Why the output folder cannot take the run's files (missing, not a folder,
// not writable): one message naming it; none when it can.
std::optional<std::string> output_folder_problem(const std::filesystem::path& folder);

void begin_run(BatchProgress& progress, std::size_t total);
// The index of the file to run next, none once cancelled or finished.
std::optional<std::size_t> next_file(const BatchProgress& progress, bool cancelled);
void record_result(BatchProgress& progress, BatchFileResult result);
void end_run(BatchProgress& progress);

// The end of a run: a row per failed file ("name: error"), in order, and
// whether the open-folder button stands for the successes.
struct EndReport {
  std::vector<std::string> failures;
  bool open_folder = false;
  std::size_t succeeded = 0;
  std::size_t failed = 0;
};
EndReport end_report(std::span<const BatchFileResult> results);
// "{0} succeeded, {1} failed", each count in its own plural form.
std::string done_text(std::uint64_t succeeded, std::uint64_t failed);

// The desktop notification of a run that ended while the window was not
// active: the folder opens only when something was written.
struct Notification {
  std::string id;
  std::string title;
  std::string body;
  std::optional<std::filesystem::path> folder;
};
Notification batch_notification(const EndReport& report, const std::filesystem::path& folder);

// ---- what the batch tab shows --------------------------------------------------

struct Note {
  std::string text;
  bool danger = false;
};

struct FileRow {
  std::string title;     // the file's name
  std::string subtitle;  // its folder
};

struct BatchView {
  std::vector<Note> notes;
  std::vector<FileRow> rows;
  bool show_list = false;
  bool show_drop_hint = true;
  bool rows_removable = true;
  std::string file_count;
  bool clear_sensitive = false;
  std::string folder_label;
  std::string run_label;
  bool run_sensitive = false;
  bool run_visible = true;
  bool cancel_visible = false;
  bool add_step_sensitive = true;
  bool steps_sensitive = true;
  bool show_progress = false;
  std::optional<double> fraction;
  std::string progress_caption;
};

BatchView batch_view(const presets::BatchPreset& draft,
                     const std::vector<std::filesystem::path>& files,
                     const std::optional<std::filesystem::path>& folder,
                     const BatchProgress& progress);

// The draft as a preset: no id.
presets::BatchPreset draft_preset(std::string name, std::vector<presets::BatchStep> steps);

}  // namespace zv::batch_window
