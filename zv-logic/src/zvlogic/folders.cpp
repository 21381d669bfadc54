/*
 * Keeps the list of watched folders and their records as JSON files, and finds by repeated polling
 * which PDFs in a folder are new and no longer growing. A caller takes a snapshot of the folder
 * and passes that same snapshot to each scan, which moves a file from pending to seen as it
 * reports it ready. Files are matched by name, size and inode together, so a known name with
 * another size counts as new. When watching ends, the seen keys still present can be saved as a
 * record, from which a later snapshot is rebuilt. Nothing here locks, so two threads must not use
 * one snapshot at once.
 */
#include "zvlogic/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "zvcore/utf8.h"
#include "zvlogic/i18n.h"
#include "zvlogic/json_list.h"
#include "zvlogic/json_reader.h"
#include "zvlogic/presets.h"

namespace zv::folders {
namespace {

using json_reader::Value;

// read_folder takes the fields by position, f[0] for "id" to f[4] for "outputSubfolder", so a
// change of order here must be matched there.
constexpr std::string_view kKeys[] = {"id", "path", "presetId", "isEnabled", "outputSubfolder"};

std::string default_subfolder() {
  return std::string(i18n::tr("watch.outputFolderDefault"));
}

// Path and preset are required; an absent id, switch or subfolder gets a default. A field that is
// present but of the wrong type drops the whole record.
std::optional<WatchedFolder> read_folder(const Value& v) {
  const auto fields = json_list::record_fields(v, kKeys);
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  if (!f[1] || !f[2]) return std::nullopt;
  WatchedFolder folder;
  if (f[0]) {
    auto id = json_list::as_string(*f[0]);
    if (!id) return std::nullopt;
    folder.id = std::move(*id);
  } else {
    // This id exists only in memory until the list is next saved.
    folder.id = presets::fresh_id();
  }
  auto path = json_list::as_string(*f[1]);
  auto preset = json_list::as_string(*f[2]);
  if (!path || !preset) return std::nullopt;
  folder.path = std::move(*path);
  folder.preset_id = std::move(*preset);
  if (f[3]) {
    auto enabled = json_list::as_bool(*f[3]);
    if (!enabled) return std::nullopt;
    folder.is_enabled = *enabled;
  }
  if (f[4]) {
    auto subfolder = json_list::as_string(*f[4]);
    if (!subfolder) return std::nullopt;
    // A name that would send outputs elsewhere is replaced, not trusted; the
    // record itself stays.
    folder.output_subfolder = is_plain_folder_name(*subfolder) ? *subfolder : default_subfolder();
  } else {
    folder.output_subfolder = default_subfolder();
  }
  return folder;
}

bool ends_with_pdf(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return tail[0] == '.' && lower(tail[1]) == 'p' && lower(tail[2]) == 'd' && lower(tail[3]) == 'f';
}

// The file name in a seen key: everything before its last two "|" fields.
std::string_view key_name(std::string_view key) {
  // For "a.pdf|120|7" the bars are at 9 and 5, which leaves "a.pdf". Searching from the end keeps
  // bars that belong to the name: "a.pdf|b.pdf|120|7" gives "a.pdf|b.pdf". With last at 0, last -
  // 1 would wrap round and search the whole key again.
  const auto last = key.rfind('|');
  if (last == std::string_view::npos || last == 0) return {};
  const auto before = key.rfind('|', last - 1);
  if (before == std::string_view::npos) return {};
  return key.substr(0, before);
}

// The name is made valid UTF-8 because it goes into keys and JSON, while the path keeps the raw
// bytes so that it still opens the file. The time becomes one number: 2 s and 5 ns give
// 2'000'000'005.
FolderEntry entry_from(std::string_view name, std::filesystem::path path, const struct stat& st) {
  return FolderEntry{
      utf8::encode(utf8::decode(name)), std::move(path), static_cast<std::uint64_t>(st.st_size),
      static_cast<std::uint64_t>(st.st_ino),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

bool is_plain_folder_name(std::string_view name) {
  // The explicit length 2 keeps the NUL in the searched set; without it the literal would end
  // there and only "/" would be found.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::expected<std::filesystem::path, std::string> output_folder(const WatchedFolder& folder) {
  if (!is_plain_folder_name(folder.output_subfolder)) {
    return std::unexpected("not a plain folder name: \"" + folder.output_subfolder + "\"");
  }
  std::filesystem::path target = folder.path / folder.output_subfolder;
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link to a directory fails the S_ISDIR test
  // below. A missing entry is a good answer, but the folder is not created here.
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return target;
    return std::unexpected(target.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(target.string() + " is not a folder");
  return target;
}

ReadWatched read_watched(std::string_view text) {
  auto read = json_list::read_records<WatchedFolder>(text, read_folder);
  return {std::move(read.records), read.dropped};
}

std::string render_watched(std::span<const WatchedFolder> folders) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const WatchedFolder& f : folders) {
    nlohmann::ordered_json j;
    j["id"] = f.id;
    j["path"] = f.path.string();
    j["presetId"] = f.preset_id;
    j["isEnabled"] = f.is_enabled;
    j["outputSubfolder"] = f.output_subfolder;
    list.push_back(std::move(j));
  }
  // With the replace handler, invalid UTF-8 in a string becomes a replacement character; the
  // default handler would throw.
  return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

WatchedStore load_watched(const std::optional<std::filesystem::path>& path) {
  WatchedStore store;
  // Set before any early return, so that a store whose file could not be read still knows where to
  // save.
  store.path = path;
  if (!path) return store;
  auto bytes = json_list::read_file(*path);
  if (!bytes || !*bytes) return store;
  store.folders = read_watched(**bytes).folders;
  return store;
}

std::expected<void, IoError> save_watched(const WatchedStore& store) {
  if (!store.path) return {};
  // Checked before anything is written: rendering would replace the bad bytes, and the next load
  // would then watch a different path.
  for (const WatchedFolder& f : store.folders) {
    if (!utf8::is_valid(f.path.native())) {
      return std::unexpected(IoError{std::make_error_code(std::errc::illegal_byte_sequence),
                                     "path contains invalid UTF-8 characters"});
    }
  }
  return json_list::save(*store.path, render_watched(store.folders),
                         [](std::string_view old) { return read_watched(old).dropped; });
}

std::expected<void, IoError> remove_watched(WatchedStore& store, std::string_view id) {
  // The record leaves the list in memory first and is not put back when the save fails.
  std::erase_if(store.folders, [&](const WatchedFolder& f) { return f.id == id; });
  return save_watched(store);
}

WatchedFolder new_watched_folder(std::filesystem::path path, std::string preset_id) {
  return WatchedFolder{presets::fresh_id(), std::move(path), std::move(preset_id), true,
                       default_subfolder()};
}

// ---- scanning -------------------------------------------------------------------

std::string seen_key(const FolderEntry& entry) {
  // A file of 120 bytes with inode 7 gives "a.pdf|120|7"; once it grows to 150 the key is
  // "a.pdf|150|7", which no snapshot has seen yet.
  return entry.name + "|" + std::to_string(entry.size) + "|" + std::to_string(entry.inode);
}

std::vector<FolderEntry> list_pdf_files(const std::filesystem::path& folder) {
  std::vector<FolderEntry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return entries;
  // The descriptor belongs to dir and is closed with it. Looking names up through it keeps them
  // tied to the directory being read, even if the folder is renamed meanwhile.
  const int dir_fd = ::dirfd(dir);
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name(d->d_name);
    if (name.empty() || name.front() == '.' || !ends_with_pdf(name)) continue;
    // The entry itself: a symbolic link is not followed and not taken.
    struct stat st {};
    if (::fstatat(dir_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    entries.push_back(entry_from(name, folder / d->d_name, st));
  }
  ::closedir(dir);
  return entries;
}

// A file still being written is stored with its present size, so it comes up as new once it has
// grown.
FolderSnapshot snapshot_folder(const std::filesystem::path& folder) {
  FolderSnapshot snapshot;
  for (const FolderEntry& entry : list_pdf_files(folder)) snapshot.seen.insert(seen_key(entry));
  return snapshot;
}

FolderSnapshot snapshot_folder(const std::filesystem::path& folder,
                               std::span<const std::string> record) {
  const std::unordered_set<std::string> known(record.begin(), record.end());
  FolderSnapshot snapshot;
  for (const FolderEntry& entry : list_pdf_files(folder)) {
    std::string key = seen_key(entry);
    // Keys of files that are gone stay out, and a file that changed while unwatched has another
    // key, so the next scans treat it as new.
    if (known.contains(key)) snapshot.seen.insert(std::move(key));
  }
  return snapshot;
}

std::vector<std::string> watch_record(const FolderSnapshot& snapshot,
                                      const std::filesystem::path& folder) {
  std::vector<std::string> record;
  for (const FolderEntry& entry : list_pdf_files(folder)) {
    std::string key = seen_key(entry);
    // Pending files are left out, so one that had not settled is new again next time.
    if (snapshot.seen.contains(key)) record.push_back(std::move(key));
  }
  return record;
}

std::optional<FolderEntry> entry_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto name = path.filename();
  return entry_from(name.native(), path, st);
}

WatchRecords load_watch_records(const std::optional<std::filesystem::path>& path) {
  WatchRecords records;
  if (!path) return records;
  auto bytes = json_list::read_file(*path);
  if (!bytes || !*bytes) return records;
  // Parsing without exceptions turns damaged text into a discarded value, which is not an object
  // and so ends in the empty result below.
  const auto json = nlohmann::json::parse(**bytes, nullptr, false);
  if (!json.is_object()) return records;
  for (const auto& [id, keys] : json.items()) {
    // Damage is contained: a value that is not an array loses only its own id, and an element that
    // is not a string loses only itself.
    if (!keys.is_array()) continue;
    std::vector<std::string> record;
    for (const auto& key : keys)
      if (key.is_string()) record.push_back(key.get<std::string>());
    records[id] = std::move(record);
  }
  return records;
}

std::expected<void, IoError> save_watch_records(const std::optional<std::filesystem::path>& path,
                                                const WatchRecords& records) {
  if (!path) return {};
  // In id order, so that the file changes only where a record did.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  std::vector<std::string> ids;
  for (const auto& [id, keys] : records) ids.push_back(id);
  std::ranges::sort(ids);
  for (const std::string& id : ids) json[id] = records.at(id);
  // Tells save that the old content holds nothing unread, whatever it is.
  return json_list::save(*path, json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace),
                         [](std::string_view) { return false; });
}

FolderScan scan_for_new_files(FolderSnapshot& snapshot, const std::filesystem::path& folder) {
  const std::vector<FolderEntry> entries = list_pdf_files(folder);
  std::unordered_set<std::string_view> listed;
  listed.reserve(entries.size());
  for (const FolderEntry& entry : entries) listed.insert(entry.name);
  // A file that disappears loses its count, so if it returns it must settle from the first poll.
  // The views in listed point into entries, which must stay unchanged meanwhile.
  std::erase_if(snapshot.pending, [&](const auto& item) { return !listed.contains(item.first); });

  FolderScan scan;
  for (const FolderEntry& entry : entries) {
    std::string key = seen_key(entry);
    if (snapshot.seen.contains(key)) continue;
    const auto pending = snapshot.pending.find(entry.name);
    const std::uint32_t polls = pending == snapshot.pending.end() ? 1 : pending->second.polls + 1;
    // Sizes of 100, 250 and 250 on three polls make the file ready on the third. One poll is not
    // enough, as there is no earlier size to compare.
    if (entry.size != 0 && pending != snapshot.pending.end() &&
        pending->second.size == entry.size) {
      // Marking it seen here means later scans do not report this version again unless it is
      // forgotten.
      snapshot.seen.insert(std::move(key));
      snapshot.pending.erase(pending);
      scan.ready.push_back(entry.path);
      continue;
    }
    snapshot.pending[entry.name] = PendingFile{entry.size, polls};
    // An empty file may be a copy that has not begun; after 29 polls it
    // stops asking for more.
    if (entry.size != 0 || polls <= 29) scan.settling = true;
  }
  std::ranges::sort(scan.ready);
  return scan;
}

std::vector<std::string> retry_failed(FolderSnapshot& snapshot,
                                      std::span<const std::string> names) {
  std::vector<std::string> refused;
  for (const std::string& name : names) {
    // A first failure starts at 0, so counts 0, 1 and 2 allow a retry and 3 refuses. The count
    // goes by name alone, and a name listed twice uses two tries. A refused file keeps its seen
    // key, so scans go on skipping it.
    std::uint32_t& count = snapshot.retries[name];
    if (count >= 3) {
      refused.push_back(name);
      continue;
    }
    ++count;
    forget_file(snapshot, name);
  }
  return refused;
}

// The name must be the one in FolderEntry, since keys are built from it. With both seen and
// pending cleared, the file needs two more scans of equal non-zero size to be ready; retries is
// left as it was.
void forget_file(FolderSnapshot& snapshot, const std::string& name) {
  // Only this file's keys: "a.pdf" must not forget "a.pdf|b.pdf".
  std::erase_if(snapshot.seen, [&](const std::string& key) { return key_name(key) == name; });
  snapshot.pending.erase(name);
}

}  // namespace zv::folders
