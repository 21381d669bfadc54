/*
 * Reads whole files into memory, writes them out, and turns paths into display text. The
 * synchronous reader does the work, and the task versions run it, or the atomic write, as a job
 * and hand the result back to the awaiting coroutine.
 */
#include "zvapp/files/read_write.h"

#include "zvcore/utf8.h"
#include "zvlogic/job.h"
#include "zvlogic/storage.h"
#include "zvlogic/view/error_text.h"

namespace zv::files {
namespace {

// Decodes and encodes again, so invalid bytes come out as U+FFFD and the text is fit for a label.
std::string lossy(std::string_view s) {
  return utf8::encode(utf8::decode(s));
}

// The last normal component, none for "/" or a path ending in "..".
std::optional<std::string_view> last_component(std::string_view path) {
  const std::vector<std::string_view> parts = storage::detail::normal_components(path);
  // "/a/b.pdf" gives "b.pdf"; "/" has no component and "/a/.." ends in "..", so both give none.
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return parts.back();
}

}  // namespace

std::vector<Bytes> contents_of(std::vector<ReadFile> files) {
  std::vector<Bytes> out;
  out.reserve(files.size());
  for (ReadFile& f : files) out.push_back(std::move(f.contents));
  return out;
}

std::string display_name(const std::filesystem::path& path) {
  if (auto last = last_component(path.native())) return lossy(*last);
  return lossy(path.native());
}

std::expected<std::vector<ReadFile>, std::string> read_files_now(
    const std::vector<std::filesystem::path>& paths) {
  return read_files_now(paths, storage::whole_read_limit());
}

std::expected<std::vector<ReadFile>, std::string> read_files_now(
    const std::vector<std::filesystem::path>& paths, std::uint64_t max_bytes) {
  std::vector<ReadFile> out;
  out.reserve(paths.size());
  for (const std::filesystem::path& path : paths) {
    const auto last = last_component(path.native());
    // Without a last component the stored name stays empty, while the error text below falls back
    // to the whole path.
    std::string name = last ? lossy(*last) : std::string();
    auto bytes = storage::read_regular_file(path, max_bytes);
    // The first failure drops what was read so far: the caller gets the full list or an error.
    if (!bytes) return std::unexpected(read_failure_text(display_name(path), bytes.error()));
    out.push_back({std::move(name), std::move(*bytes)});
  }
  return out;
}

task::Task<std::expected<std::vector<ReadFile>, std::string>> read_files(
    std::vector<std::filesystem::path> paths) {
  // The job owns the paths, so the caller's vector may go away meanwhile.
  auto job = task::run_job<std::vector<ReadFile>>(
      [paths = std::move(paths)] { return read_files_now(paths); });
  co_return co_await std::move(job);
}

task::Task<std::expected<void, std::string>> write_file(std::filesystem::path path, Bytes bytes) {
  auto job = task::run_job<void>(
      [path = std::move(path), bytes = std::move(bytes)]() -> task::JobResult<void> {
        if (auto w = storage::write_atomic(path, bytes); !w)
          return std::unexpected(write_failure_text(w.error()));
        return {};
      });
  co_return co_await std::move(job);
}

}  // namespace zv::files
