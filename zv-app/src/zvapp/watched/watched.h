// The watched-folder runtime: the cached folder list, one directory monitor
// per enabled folder, the scan timers, the processing runs on worker
// threads, the one notice every watched-folders page shows and the
// listeners that rebuild those pages. Everything here lives on the main
// thread; only the processing of files runs on a worker.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zvapp/ui/object_ref.h"
#include "zvlogic/batch/run.h"
#include "zvlogic/folders.h"
#include "zvlogic/presets.h"
#include "zvlogic/task.h"

namespace zv::watched {

// One folder being watched: shared by its map entry, its monitor's handler,
// its armed timer and a run under way.
struct FolderWatch {
  folders::WatchedFolder folder;
  presets::BatchPreset preset;
  folders::FolderSnapshot snapshot;
  guint pending_timer = 0;
  bool busy = false;
};
using WatchPtr = std::shared_ptr<FolderWatch>;

struct WatchEntry {
  ui::ObjectRef<GFileMonitor> monitor;
  WatchPtr watch;
};

struct WatchedRuntime {
  std::vector<std::function<bool()>> listeners;
  std::optional<folders::WatchedStore> cache;
  std::optional<std::string> notice;
  std::map<std::string, WatchEntry> watches;
  // What each folder's watching has seen, kept for the next time it starts.
  std::optional<folders::WatchRecords> records;
  // Processing runs under way.
  int running = 0;
};

// The process's runtime, made on first use.
WatchedRuntime& runtime();
// The one shared preset list of the process, loaded on first use from the
// configuration folder (never saved without one).
presets::PresetStore& preset_cache();

void start_watching();
std::vector<folders::WatchedFolder> load_folders();
std::expected<void, storage::IoError> add_folder(folders::WatchedFolder folder);
void set_notice(std::string text);
std::optional<std::string> notice();
void pause_folder(const std::string& id, std::string notice);
void notify_listeners();
void add_listener(std::function<bool()> listener);
// After the presets changed: every watch afresh, every page rebuilt.
void reload_and_restart();
void set_folder_enabled(const std::string& id, bool enabled);
void remove_folder(const std::string& id);
// At exit: every timer removed, every monitor released.
void stop_all();

void schedule_scan(const WatchPtr& watch, unsigned seconds);
void scan_folder(const WatchPtr& watch);
task::Task<void> process_new_files(WatchPtr watch, std::vector<std::filesystem::path> files);

// The desktop notification of batch and watched-folder runs, through the
// default application; a folder makes "app.open-folder" its default action.
void send_desktop_notification(const batch_window::Notification& notification);

}  // namespace zv::watched
