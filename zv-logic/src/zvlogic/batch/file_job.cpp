/*
 * Takes files through a preset and turns every failure into a result that carries its text.
 * run_preset_on_file reads, runs the steps and writes, stopping at the first failure; the batch
 * job and the watched folder job both end there. For a watched folder the output folder is
 * prepared first, once for all its files.
 */
#include "zvlogic/batch/file_job.h"

#include <sys/stat.h>

#include <cerrno>

#include "zvcore/utf8.h"
#include "zvlogic/storage.h"
#include "zvlogic/tools/output.h"
#include "zvlogic/view/error_text.h"

namespace zv::batch_window {
namespace {

BatchFileResult failed(const std::filesystem::path& input, std::string error) {
  return {input, std::nullopt, std::move(error)};
}

std::string lossy(std::string_view s) {
  return utf8::encode(utf8::decode(s));
}

}  // namespace

std::string output_file_name(const std::filesystem::path& input, std::string_view suffix) {
  std::string name;
  if (auto last = tools::file_name_of(input)) name = lossy(*last);
  std::string stem = name;
  std::string extension;
  const std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: with suffix "-x", "a.b.PDF" gives "a.b-x.PDF" and ".pdf"
  // gives ".pdf-x.pdf".
  if (dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  if (extension.empty()) extension = "pdf";
  return stem + std::string(suffix) + "." + extension;
}

BatchFileResult run_preset_on_file(const std::filesystem::path& input,
                                   const presets::BatchPreset& preset, std::string_view suffix,
                                   const std::filesystem::path& output_folder) {
  auto bytes = storage::read_regular_file(input);
  if (!bytes) return failed(input, files::read_failure_reason(bytes.error()));
  auto out = presets::run_preset(preset, *bytes);
  // The input is no longer needed once the result exists. clear alone keeps the memory, so
  // shrink_to_fit asks for its release before the write.
  bytes->clear();
  bytes->shrink_to_fit();
  if (!out) return failed(input, std::string(tools_panel::engine_error_text(out.error())));
  auto written = tools::write_new_file(output_folder, output_file_name(input, suffix), *out);
  if (!written) return failed(input, files::write_failure_text(written.error()));
  return {input, std::move(*written), std::nullopt};
}

BatchFileResult run_batch_job(const BatchFileJob& job) {
  return run_preset_on_file(job.input, *job.preset, job.suffix, job.output_folder);
}

}  // namespace zv::batch_window

namespace zv::watched {

std::expected<std::filesystem::path, std::string> prepare_output_folder(
    const folders::WatchedFolder& folder) {
  auto target = folders::output_folder(folder);
  if (!target) return target;
  // mkdir makes one level only, so a missing parent is an error instead of being created.
  if (::mkdir(target->c_str(), 0777) == 0) return target;
  // Copied at once, since later calls may overwrite errno.
  const int err = errno;
  // Someone made it meanwhile: look again at what it is.
  if (err == EEXIST) return folders::output_folder(folder);
  return std::unexpected(files::write_failure_text(tools::os_error(err)));
}

std::vector<batch_window::BatchFileResult> process_folder_job(const WatchedFolderJob& job) {
  std::vector<batch_window::BatchFileResult> results;
  results.reserve(job.files.size());
  const auto folder = prepare_output_folder(job.folder);
  const std::string suffix = presets::output_suffix(job.preset);
  for (const std::filesystem::path& file : job.files) {
    // The error is repeated for each file, which keeps one result per file.
    if (!folder) {
      results.push_back({file, std::nullopt, folder.error()});
      continue;
    }
    results.push_back(batch_window::run_preset_on_file(file, job.preset, suffix, *folder));
  }
  return results;
}

}  // namespace zv::watched
