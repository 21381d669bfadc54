/*
 * Watches folders and converts new files with the preset chosen for each. start_watching sets up a
 * monitor and a snapshot per enabled folder; a change arms a timer, scan_folder compares the
 * folder with the snapshot, and process_new_files runs the ready files on a worker. Folders,
 * records, watches, listeners and the last notice live in one runtime object in the shared
 * context. A watch can be dropped while its timer or job is outstanding, so late callbacks ask
 * is_current before they act.
 */
#include "zvapp/watched/watched.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "zvapp/context/context.h"
#include "zvapp/ui/connect.h"
#include "zvlogic/batch/watch.h"
#include "zvlogic/job.h"
#include "zvlogic/storage.h"
#include "zvlogic/window_rules.h"

namespace zv::watched {
namespace {

// In seconds, like the next one. The wait gathers a burst of changes into a single scan.
constexpr unsigned kChangeDelay = 1;
constexpr unsigned kRescanDelay = 2;

// Loaded on first use and then shared: callers change the store through this reference and save it
// themselves.
folders::WatchedStore& cache() {
  WatchedRuntime& rt = runtime();
  if (!rt.cache) {
    std::optional<std::filesystem::path> path;
    if (auto dir = storage::config_dir()) path = *dir / "watched.json";
    rt.cache = folders::load_watched(path);
  }
  return *rt.cache;
}

std::optional<std::filesystem::path> records_path() {
  if (auto dir = storage::config_dir()) return *dir / "watched-record.json";
  return std::nullopt;
}

folders::WatchRecords& records() {
  WatchedRuntime& rt = runtime();
  if (!rt.records) rt.records = folders::load_watch_records(records_path());
  return *rt.records;
}

// Keeps what the watch has seen for its folder's next start.
void remember(const WatchPtr& watch) {
  // Replaces the folder's whole record. A failed save is ignored, and the record in memory still
  // serves this process.
  records()[watch->folder.id] = folders::watch_record(watch->snapshot, watch->folder.path);
  (void)folders::save_watch_records(records_path(), records());
}

// A file that changed between being found ready and its failure was still
// being written: it settles again rather than failing.
bool still_written(const std::optional<folders::FolderEntry>& found,
                   const std::filesystem::path& path) {
  const std::optional<folders::FolderEntry> now = folders::entry_of(path);
  // A file of 4096 bytes when found and 8192 at the failure was still growing. If either look
  // found no entry, the answer is false and the failure counts.
  return found && now &&
         (found->size != now->size || found->inode != now->inode ||
          found->modified_ns != now->modified_ns);
}

// The pointer goes into the store's vector, so it must not be kept across adding or removing a
// folder.
folders::WatchedFolder* find_folder(const std::string& id) {
  for (auto& f : cache().folders)
    if (f.id == id) return &f;
  return nullptr;
}

// Pausing without telling the listeners, for callers that tell them once.
void pause_unannounced(const std::string& id, std::string notice) {
  // Dropping the entry makes is_current false for a scan or job that still holds the watch. The
  // notice is set even when the store has no such folder.
  runtime().watches.erase(id);
  if (folders::WatchedFolder* f = find_folder(id)) {
    f->is_enabled = false;
    (void)folders::save_watched(cache());
  }
  runtime().notice = std::move(notice);
}

bool is_current(const WatchPtr& watch) {
  const auto& watches = runtime().watches;
  const auto it = watches.find(watch->folder.id);
  // Compares the object, not just the id: after a restart the same id may belong to a new watch,
  // and the old one must not act for it.
  return it != watches.end() && it->second.watch == watch;
}

void on_folder_changed(const WatchPtr& watch, GFileMonitor*, GFile*, GFile*,
                       GFileMonitorEvent event) {
  // Deleting a file inside gives the same event, so the folder itself is tested. While it is still
  // reachable, the event leads to an ordinary scan.
  if (event == G_FILE_MONITOR_EVENT_DELETED && !is_reachable_folder(watch->folder.path)) {
    set_notice(permission_lost_notice(watch->folder.path));
    return;
  }
  schedule_scan(watch, kChangeDelay);
}

// The one context test hook of the runs.
task::Task<void> before_result() {
  if (const auto& seam = context::context().seams.before_batch_result) {
    auto waiting = seam();
    co_await std::move(waiting);
  }
}

}  // namespace

WatchedRuntime& runtime() {
  auto& slot = context::context().watched;
  if (!slot) slot = std::make_shared<WatchedRuntime>();
  return *slot;
}

presets::PresetStore& preset_cache() {
  auto& slot = context::context().presets;
  if (!slot) {
    std::optional<std::filesystem::path> path;
    if (auto dir = storage::config_dir()) path = *dir / "presets.json";
    slot = std::make_shared<presets::PresetStore>(presets::load_presets(path));
  }
  return *slot;
}

// Returns a copy, which lets start_watching pause folders in the store while it goes through its
// own list.
std::vector<folders::WatchedFolder> load_folders() {
  return cache().folders;
}

void start_watching() {
  std::vector<folders::WatchedFolder> enabled;
  for (auto& f : load_folders())
    if (f.is_enabled) enabled.push_back(std::move(f));
  auto& watches = runtime().watches;
  // Folders that stay enabled keep their watch, with its snapshot and any pending timer; the rest
  // lose theirs.
  std::erase_if(watches, [&](const auto& entry) {
    return std::none_of(enabled.begin(), enabled.end(),
                        [&](const auto& f) { return f.id == entry.first; });
  });
  for (const folders::WatchedFolder& folder : enabled) {
    const bool watched = runtime().watches.contains(folder.id);
    // A folder already being watched is not probed on disk again.
    const bool reachable = watched || is_reachable_folder(folder.path);
    // Notices are only recorded here; the listeners hear once at the end.
    StartDecision d = start_decision(folder, preset_cache().presets, watched, reachable);
    switch (d.verdict) {
      case StartVerdict::AlreadyWatched:
        continue;
      case StartVerdict::PresetMissing:
      case StartVerdict::NeedsPassword:
      case StartVerdict::NotRunnable:
        // These verdicts switch the folder off in the saved store. An unreachable folder below
        // only leaves a notice and stays enabled, so the next start tries it again.
        pause_unannounced(folder.id, std::move(d.notice));
        continue;
      case StartVerdict::Unreachable:
        runtime().notice = std::move(d.notice);
        continue;
      case StartVerdict::Watch:
        break;
    }
    GFile* file = g_file_new_for_path(folder.path.c_str());
    GFileMonitor* monitor =
        g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    // No error object was asked for, so a null monitor is the one sign that watching failed.
    if (monitor == nullptr) {
      runtime().notice = permission_lost_notice(folder.path);
      continue;
    }
    auto watch = std::make_shared<FolderWatch>();
    watch->folder = folder;
    // The preset is fixed when the watch starts, so later edits to it take effect once the watch
    // is rebuilt. The dereference relies on the Watch verdict coming with a preset.
    watch->preset = std::move(*d.preset);
    // The first time, what lies there already is left alone; later, what
    // came while the folder was not watched is new.
    const auto record = records().find(folder.id);
    // Settled before remember writes a record for this id, after which the folder would look as if
    // it had been watched before.
    const bool watched_before = record != records().end();
    watch->snapshot = watched_before ? folders::snapshot_folder(folder.path, record->second)
                                     : folders::snapshot_folder(folder.path);
    ui::connect(monitor, "changed", watch, on_folder_changed);
    // Entered in the map before any scan is due, because scan_folder ignores a watch that is not
    // there.
    runtime().watches[folder.id] = WatchEntry{ui::ObjectRef<GFileMonitor>(monitor), watch};
    remember(watch);
    // Files that came while nothing was watching raise no event, so a scan is started for them.
    if (watched_before) schedule_scan(watch, kChangeDelay);
  }
  notify_listeners();
}

std::expected<void, storage::IoError> add_folder(folders::WatchedFolder folder) {
  folders::WatchedStore& store = cache();
  // Adding does not start the watch; that takes a later start_watching. If saving fails, the
  // folder is still in the store in memory.
  store.folders.push_back(std::move(folder));
  return folders::save_watched(store);
}

void set_notice(std::string text) {
  runtime().notice = std::move(text);
  notify_listeners();
}

std::optional<std::string> notice() {
  return runtime().notice;
}

void pause_folder(const std::string& id, std::string notice) {
  pause_unannounced(id, std::move(notice));
  notify_listeners();
}

void notify_listeners() {
  // The list is taken out before the calls, so a listener may add others without upsetting the
  // loop. A listener returning false is dropped. With A, B and C, where B returns false and A adds
  // D, the list ends as A, C, D.
  auto listeners = std::exchange(runtime().listeners, {});
  std::vector<std::function<bool()>> kept;
  for (auto& l : listeners)
    if (l()) kept.push_back(std::move(l));
  auto& now = runtime().listeners;
  now.insert(now.begin(), std::make_move_iterator(kept.begin()),
             std::make_move_iterator(kept.end()));
}

void add_listener(std::function<bool()> listener) {
  runtime().listeners.push_back(std::move(listener));
}

void reload_and_restart() {
  // Even unchanged folders get a fresh watch, with presets read from the cache and snapshots based
  // on the saved records.
  runtime().watches.clear();
  start_watching();
}

void set_folder_enabled(const std::string& id, bool enabled) {
  if (folders::WatchedFolder* f = find_folder(id)) {
    f->is_enabled = enabled;
    (void)folders::save_watched(cache());
  }
  // Follows the change to the store, which it reads: it starts or drops the watch and tells the
  // listeners.
  start_watching();
}

void remove_folder(const std::string& id) {
  runtime().watches.erase(id);
  // The record goes too, and the file is rewritten only when there was one to erase.
  if (records().erase(id) != 0) (void)folders::save_watch_records(records_path(), records());
  (void)folders::remove_watched(cache(), id);
  notify_listeners();
}

void stop_all() {
  auto& rt = runtime();
  for (auto& [id, entry] : rt.watches) {
    // The timer ids are kept in the watches, so the timers are removed before the map is cleared.
    if (entry.watch->pending_timer != 0) g_source_remove(entry.watch->pending_timer);
    entry.watch->pending_timer = 0;
    entry.watch->busy = false;
  }
  rt.watches.clear();
}

void schedule_scan(const WatchPtr& watch, unsigned seconds) {
  // A pending timer absorbs further requests and is not pushed back: ten changes within a second
  // give one scan.
  if (watch->pending_timer != 0) return;
  watch->pending_timer = ui::add_timeout(std::chrono::seconds(seconds), watch,
                                         [](const WatchPtr& w) { scan_folder(w); });
}

void scan_folder(const WatchPtr& watch) {
  // Cleared first, since schedule_scan would otherwise take this finished timer for a pending one
  // and do nothing.
  watch->pending_timer = 0;
  if (!is_current(watch)) return;
  // One run at a time per watch. The scan is put off rather than dropped, so files that arrive
  // during a run are still found.
  if (watch->busy) {
    schedule_scan(watch, kRescanDelay);
    return;
  }
  folders::FolderScan scan = folders::scan_for_new_files(watch->snapshot, watch->folder.path);
  // A scan can report settling files and ready ones together; the timer then covers the first
  // while the run handles the second.
  if (scan.settling) schedule_scan(watch, kRescanDelay);
  if (!scan.ready.empty()) {
    watch->busy = true;
    task::spawn(process_new_files(watch, std::move(scan.ready)));
  }
}

task::Task<void> process_new_files(WatchPtr watch, std::vector<std::filesystem::path> files) {
  ++runtime().running;
  const std::filesystem::path output = watch->folder.path / watch->folder.output_subfolder;
  // How each file stood when it was found ready.
  std::vector<std::optional<folders::FolderEntry>> found;
  // Recorded before the list is moved into the job. Entry i is later compared with result i, so
  // results are expected in the order of the files.
  for (const auto& f : files) found.push_back(folders::entry_of(f));
  // Holds copies of the folder and the preset, so the worker does not touch the watch the main
  // thread is using.
  WatchedFolderJob job{watch->folder, watch->preset, std::move(files)};
  auto running = task::run_job<std::vector<batch_window::BatchFileResult>>(
      [job = std::move(job)] { return process_folder_job(job); });
  task::JobResult<std::vector<batch_window::BatchFileResult>> answer = co_await std::move(running);
  auto holding = before_result();
  co_await std::move(holding);
  std::vector<batch_window::BatchFileResult> results;
  // If the job itself failed, the results stay empty and the report below is built from no files.
  if (answer) results = std::move(*answer);
  watch->busy = false;
  --runtime().running;

  // A file still being written (a writer that paused past the settle time)
  // goes round again without counting as a failure.
  bool rescan = false;
  std::vector<batch_window::BatchFileResult> settled;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& r = results[i];
    if (!r.output && i < found.size() && still_written(found[i], r.input)) {
      folders::forget_file(watch->snapshot, window_rules::display_name_of(r.input));
      rescan = true;
      continue;
    }
    settled.push_back(r);
  }

  RunReport report = run_report(settled, watch->folder.path);
  if (report.written > 0) {
    set_notice(report.notice);
    batch_window::Notification n;
    // One id per folder, so a newer notification replaces the older one. Failure notices add the
    // file name to the id and stay apart.
    n.id = "watched-" + watch->folder.id;
    n.title = std::string(i18n::tr("watch.title"));
    n.body = report.notice;
    n.folder = output;
    send_desktop_notification(n);
  }
  if (!report.failed_names.empty()) {
    rescan = true;
    // Tried for the last time: one notice per file, naming it and why.
    for (const std::string& name : folders::retry_failed(watch->snapshot, report.failed_names)) {
      const auto failed = std::ranges::find_if(settled, [&](const auto& r) {
        return !r.output && window_rules::display_name_of(r.input) == name;
      });
      batch_window::Notification n;
      n.id = "watched-" + watch->folder.id + "-" + name;
      n.title = std::string(i18n::tr("watch.title"));
      n.body = file_failed_notice(name, failed != settled.end() ? failed->error.value_or("") : "");
      send_desktop_notification(n);
      // The notice of a partly successful run is kept: with two files written and one given up,
      // the failure shows as a desktop notification alone.
      if (report.written == 0) set_notice(n.body);
    }
  }
  // The folder may have been removed or restarted during the wait; remembering a stale watch would
  // bring back a deleted record or overwrite a newer one.
  if (is_current(watch)) remember(watch);
  // Harmless for a stale watch, which scan_folder turns away when the timer fires.
  if (rescan) schedule_scan(watch, kRescanDelay);
}

void send_desktop_notification(const batch_window::Notification& notification) {
  GApplication* app = g_application_get_default();
  // Without a default application there is nothing to send through, and the notification is
  // dropped.
  if (app == nullptr) return;
  GNotification* n = g_notification_new(notification.title.c_str());
  g_notification_set_body(n, notification.body.c_str());
  GIcon* icon = g_themed_icon_new("io.zorvia.Zorvia");
  g_notification_set_icon(n, icon);
  g_object_unref(icon);
  if (notification.folder) {
    GFile* file = g_file_new_for_path(notification.folder->c_str());
    char* uri = g_file_get_uri(file);
    // The folder travels as a URI string in the action's target; the floating variant is consumed
    // by the call, so it is not released here.
    g_notification_set_default_action_and_target_value(n, "app.open-folder",
                                                       g_variant_new_string(uri));
    g_free(uri);
    g_object_unref(file);
  }
  g_application_send_notification(app, notification.id.c_str(), n);
  g_object_unref(n);
}

}  // namespace zv::watched
