// Watched folders: the list and its file "watched.json", and the scanning
// that tells which PDFs of a folder are new and completely written.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zvlogic/storage.h"

namespace zv::folders {

struct WatchedFolder {
  std::string id;
  std::filesystem::path path;
  std::string preset_id;
  bool is_enabled = true;
  // One plain name: the subfolder of path that receives the outputs.
  std::string output_subfolder;
};

struct WatchedStore {
  std::vector<WatchedFolder> folders;
  std::optional<std::filesystem::path> path;  // none without a configuration folder
};

using storage::IoError;

// Never fails: a missing, unreadable or damaged file gives fewer records. An
// output subfolder that is not one plain name becomes the default.
WatchedStore load_watched(const std::optional<std::filesystem::path>& path);
// Writes the whole list; every path must be valid UTF-8. A file that exists
// but cannot be read is never replaced; one holding records that did not
// load is kept beside it as "watched.json.bak" first.
std::expected<void, IoError> save_watched(const WatchedStore& store);
// Removes every record with the id; saves even when none matched.
std::expected<void, IoError> remove_watched(WatchedStore& store, std::string_view id);
// A new enabled record with a fresh id and the default output subfolder.
WatchedFolder new_watched_folder(std::filesystem::path path, std::string preset_id);

// One normal file-name component: not empty, ".", "..", nor holding "/" or
// a NUL. Anything else would send outputs into the watched folder itself
// (where each would be picked up again) or somewhere else entirely.
bool is_plain_folder_name(std::string_view name);
// The folder that receives a record's outputs: its path joined with the
// subfolder name. An error for a name that is not plain, or for an existing
// entry of that name that is not a real directory (a symbolic link counts
// as not one).
std::expected<std::filesystem::path, std::string> output_folder(const WatchedFolder& folder);

// The file's text form. dropped: something in the text did not read.
struct ReadWatched {
  std::vector<WatchedFolder> folders;
  bool dropped = false;
};
ReadWatched read_watched(std::string_view text);
std::string render_watched(std::span<const WatchedFolder> folders);

// ---- scanning -----------------------------------------------------------------

// A PDF directly in a folder; sizes and inodes of the entry itself, links
// not followed.
struct FolderEntry {
  std::string name;  // lossy UTF-8
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;  // last change of the content, ns since 1970
};

struct PendingFile {
  std::uint64_t size = 0;   // at the latest poll
  std::uint32_t polls = 0;  // polls that saw it pending, from 1
};

struct FolderSnapshot {
  // "name|size|inode" of every version seen present or made ready.
  std::unordered_set<std::string> seen;
  std::unordered_map<std::string, PendingFile> pending;
  std::unordered_map<std::string, std::uint32_t> retries;
};

struct FolderScan {
  std::vector<std::filesystem::path> ready;  // sorted
  bool settling = false;                     // poll again
};

// Regular files whose name ends in ".pdf" in any case and does not begin
// with ".", in directory order; an unreadable folder lists as empty.
std::vector<FolderEntry> list_pdf_files(const std::filesystem::path& folder);
// Everything present now counts as seen.
FolderSnapshot snapshot_folder(const std::filesystem::path& folder);
// A folder watched before: only what its record knows counts as seen, so the
// PDFs that arrived while it was not watched (switched off, the program
// closed) are new to the next polls.
FolderSnapshot snapshot_folder(const std::filesystem::path& folder,
                               std::span<const std::string> record);
// What a folder's watching leaves for the next time: the seen keys of the
// PDFs present now (processed, failed for good, or there before it was first
// watched), in directory order.
std::vector<std::string> watch_record(const FolderSnapshot& snapshot,
                                      const std::filesystem::path& folder);
// A new file becomes ready when a poll sees the same non-zero size as the
// poll before.
FolderScan scan_for_new_files(FolderSnapshot& snapshot, const std::filesystem::path& folder);
// Lets each failed file be processed again, up to three times; gives the
// names refused another try, in order.
std::vector<std::string> retry_failed(FolderSnapshot& snapshot, std::span<const std::string> names);
// Forgets a file that was still being written when it was processed: it
// settles again, and no try is counted.
void forget_file(FolderSnapshot& snapshot, const std::string& name);
// The entry of one file as a listing gives it; none when it is no longer a
// regular file there.
std::optional<FolderEntry> entry_of(const std::filesystem::path& path);

// ---- the records of watched folders -------------------------------------------

// Per folder id, the record of its watching ("watched-record.json" in the
// configuration folder): a JSON object of arrays of seen keys.
using WatchRecords = std::unordered_map<std::string, std::vector<std::string>>;
// Never fails: a missing or damaged file gives no records.
WatchRecords load_watch_records(const std::optional<std::filesystem::path>& path);
std::expected<void, IoError> save_watch_records(const std::optional<std::filesystem::path>& path,
                                                const WatchRecords& records);

// "name|size|inode".
std::string seen_key(const FolderEntry& entry);

}  // namespace zv::folders
