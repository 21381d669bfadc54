/*
 * Holds the rules of the batch tab as plain functions over a file list, a draft preset and a
 * BatchProgress. A run goes through begin_run, then next_file and record_result in turn for each
 * file, and finally end_run. The results gathered on the way feed end_report, from which the
 * closing caption and the notification are made. batch_view derives the state of the widgets from
 * the same data and changes nothing.
 */
#include "zvlogic/batch/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "zvcore/utf8.h"
#include "zvlogic/i18n.h"
#include "zvlogic/storage.h"
#include "zvlogic/tools/output.h"
#include "zvlogic/view/error_text.h"
#include "zvlogic/window_rules.h"

namespace zv::batch_window {
namespace {

using presets::StepTool;

std::string tr(std::string_view key) {
  return std::string(i18n::tr(key));
}

std::string lossy(std::string_view s) {
  return utf8::encode(utf8::decode(s));
}

}  // namespace

bool is_pdf_name(const std::filesystem::path& path) {
  const auto name = tools::file_name_of(path);
  return name && tools::has_pdf_extension(*name);
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Whether a path starts at the root is compared apart from its components, so that "/a/b.pdf"
  // and "a/b.pdf" stay different files.
  const bool abs_a = !a.native().empty() && a.native().front() == '/';
  const bool abs_b = !b.native().empty() && b.native().front() == '/';
  return abs_a == abs_b && storage::detail::normal_components(a.native()) ==
                               storage::detail::normal_components(b.native());
}

bool append_pdf_paths(std::vector<std::filesystem::path>& files,
                      std::span<const std::filesystem::path> paths) {
  if (paths.empty()) return false;
  for (const auto& path : paths) {
    if (!is_pdf_name(path)) continue;
    // Searches the list as it grows, so a file that appears twice within paths is also added only
    // once.
    const bool listed =
        std::any_of(files.begin(), files.end(), [&](const auto& f) { return same_path(f, path); });
    if (!listed) files.push_back(path);
  }
  return true;
}

void remove_path(std::vector<std::filesystem::path>& files, const std::filesystem::path& path) {
  std::erase_if(files, [&](const auto& f) { return same_path(f, path); });
}

bool can_start(const std::vector<std::filesystem::path>& files,
               const std::optional<std::filesystem::path>& folder,
               const presets::BatchPreset& draft) {
  return folder.has_value() && !files.empty() && presets::preset_is_runnable(draft);
}

std::optional<std::string> output_folder_problem(const std::filesystem::path& folder) {
  struct stat st {};
  // Keeps the error of the first check that fails. Creating a file needs both write and search
  // permission on the folder, hence the two access flags.
  int err = 0;
  if (::stat(folder.c_str(), &st) != 0) {
    err = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
  } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    err = errno;
  }
  if (err == 0) return std::nullopt;
  // The path is isolated so that its writing direction does not disturb the sentence around it.
  return i18n::fill_placeholders(
      i18n::tr("batch.folderUnusable"),
      {i18n::isolate(lossy(folder.native())), tools::os_error(err).message});
}

// Also drops the results of the previous run, which stay on view until a new one begins.
void begin_run(BatchProgress& progress, std::size_t total) {
  progress.running = true;
  progress.total = total;
  progress.done = 0;
  progress.current_file.reset();
  progress.results.clear();
}

// Files run strictly one after another, so the number done is also the next index: with 3 of 5
// done, file 3 (counting from 0) comes next.
std::optional<std::size_t> next_file(const BatchProgress& progress, bool cancelled) {
  if (cancelled || progress.done >= progress.total) return std::nullopt;
  return progress.done;
}

// The counter and the list must grow together; next_file relies on the first, the final report on
// the second.
void record_result(BatchProgress& progress, BatchFileResult result) {
  ++progress.done;
  progress.results.push_back(std::move(result));
}

// Leaves done, total and results in place, because batch_view builds the closing summary from
// them. After a cancelled run done may be below total.
void end_run(BatchProgress& progress) {
  progress.running = false;
  progress.current_file.reset();
}

EndReport end_report(std::span<const BatchFileResult> results) {
  EndReport report;
  for (const BatchFileResult& r : results) {
    // A result counts as a success by its output alone; the error is read only when there is none.
    if (r.output) {
      ++report.succeeded;
      continue;
    }
    ++report.failed;
    // The name keeps its own direction inside a line of the interface's.
    report.failures.push_back(
        files::in_file(window_rules::display_name_of(r.input), r.error.value_or("")));
  }
  report.open_folder = report.succeeded > 0;
  return report;
}

// Two numbers need two plural forms: the sentence is chosen by the successes, and the failures
// come in as a phrase already counted.
std::string done_text(std::uint64_t succeeded, std::uint64_t failed) {
  return i18n::fill_placeholders(i18n::tr_plural("batch.done", succeeded),
                                 {succeeded, i18n::counted("batch.done.failed", failed)});
}

Notification batch_notification(const EndReport& report, const std::filesystem::path& folder) {
  Notification n;
  n.id = "batch";
  n.title = tr("batch.title");
  n.body = done_text(report.succeeded, report.failed);
  if (report.succeeded > 0) n.folder = folder;
  return n;
}

presets::BatchPreset draft_preset(std::string name, std::vector<presets::BatchStep> steps) {
  return presets::BatchPreset{"", std::move(name), std::move(steps)};
}

BatchView batch_view(const presets::BatchPreset& draft,
                     const std::vector<std::filesystem::path>& files,
                     const std::optional<std::filesystem::path>& folder,
                     const BatchProgress& progress) {
  BatchView v;
  const auto& steps = draft.steps;
  if (steps.size() > 1) v.notes.push_back({tr("batch.chainNote"), false});
  // A preset saved elsewhere may hold more than the editor adds.
  if (steps.size() > presets::kMaxSteps) {
    v.notes.push_back(
        {i18n::fill_placeholders(i18n::tr("batch.tooManySteps"), {presets::kMaxSteps}), true});
  }
  if (std::any_of(steps.begin(), steps.end(),
                  [](const auto& s) { return presets::rebuilds_document(s.tool); })) {
    v.notes.push_back({tr("batch.lossyNote"), true});
  }
  // Looks at every step but the last, and writing i + 1 on the left avoids the wrap of size() - 1
  // for an empty list. One early Protect step is enough for the note, so the loop stops there.
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    if (steps[i].tool == StepTool::Protect) {
      v.notes.push_back({tr("batch.protectLastNote"), true});
      break;
    }
  }
  // A flatten step with both choices off has nothing to work on.
  if (std::any_of(steps.begin(), steps.end(), [](const auto& s) {
        return s.tool == StepTool::Flatten && !s.flatten_forms && !s.flatten_annotations;
      })) {
    v.notes.push_back({tr("batch.flattenNothing"), true});
  }

  v.show_list = !files.empty();
  v.show_drop_hint = files.empty();
  // The list, the steps and the run button are all locked while a run is under way, since
  // positions in the list identify the files still to come.
  v.rows_removable = !progress.running;
  for (const auto& f : files) {
    const auto parent = tools::parent_of(f);
    v.rows.push_back(
        {window_rules::display_name_of(f), parent ? lossy(parent->native()) : std::string()});
  }
  if (!files.empty()) v.file_count = i18n::counted("batch.fileCount", files.size());
  v.clear_sensitive = !files.empty() && !progress.running;
  v.folder_label = folder ? lossy(folder->native()) : tr("batch.chooseFolder");
  v.run_label = files.empty() ? tr("batch.run") : i18n::counted("batch.runCount", files.size());
  v.run_sensitive = !progress.running && can_start(files, folder, draft);
  v.run_visible = !progress.running;
  v.cancel_visible = progress.running;
  v.add_step_sensitive = !progress.running && steps.size() < presets::kMaxSteps;
  v.steps_sensitive = !progress.running;
  v.show_progress = progress.running || !progress.results.empty();
  // Without a total the fraction stays unset, which also avoids dividing by zero; 3 of 4 files
  // give 0.75.
  if (progress.total > 0) {
    v.fraction = static_cast<double>(progress.done) / static_cast<double>(progress.total);
  }
  // Counts while running and before any result exists; afterwards the caption becomes the summary
  // of successes and failures.
  if (progress.running || progress.results.empty()) {
    v.progress_caption =
        i18n::fill_placeholders(i18n::tr("batch.progressCount"), {progress.done, progress.total});
    if (progress.current_file) v.progress_caption += " · " + *progress.current_file;
  } else {
    const EndReport report = end_report(progress.results);
    v.progress_caption = done_text(report.succeeded, report.failed);
  }
  return v;
}

}  // namespace zv::batch_window
