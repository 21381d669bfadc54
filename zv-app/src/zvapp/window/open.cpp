/*
 * Opens PDFs into tabs, from a path or from bytes in memory. A path request goes through
 * open_path, which selects a tab already showing the file, joins an open under way for it, or
 * spawns a task that reads, asks for a password if needed and adds the tab. Bytes have no path, so
 * they skip those checks and choose their window only after the engine replies. Tools started
 * without a document pick files first and then use one of these two routes. Coroutines suspend at
 * each dialog, job and engine reply, so windows and tabs can change between any two steps.
 */
#include "zvapp/window/open.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "zvapp/dialogs/alert.h"
#include "zvapp/dialogs/response.h"
#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/files/recent.h"
#include "zvapp/image_convert_window/image_convert_window.h"
#include "zvapp/ui/object_ref.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvapp/window/registry.h"
#include "zvcore/tools/images_to_pdf.h"
#include "zvlogic/catalog.h"
#include "zvlogic/i18n.h"
#include "zvlogic/job.h"
#include "zvlogic/view/error_text.h"
#include "zvlogic/window_rules.h"

namespace zv::window {
namespace {

using Clock = std::chrono::steady_clock;

// Prints only when ZV_TIMING is set, even to an empty value. The time is counted from the start
// passed in, so successive lines of one open are cumulative: steps taking 20 ms and 30 ms show as
// about 20 and 50.
void timing(std::string_view label, Clock::time_point start) {
  if (std::getenv("ZV_TIMING") == nullptr) return;
  const std::string line = window_rules::timing_line(label, Clock::now() - start);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string open_failed() {
  return std::string(i18n::tr("No se pudo abrir el PDF."));
}

GtkWidget* parent_of(const AppWindow& window) {
  return GTK_WIDGET(window->window);
}

// The password prompt: the text on "open" (also when empty), none otherwise.
task::Task<std::optional<SecretString>> ask_password(AppWindow window, std::string display_name,
                                                     bool tried) {
  const std::string body =
      std::string(i18n::tr(tried ? "password.wrong" : "password.message")) + "\n\n" + display_name;
  AdwMessageDialog* dialog = dialogs::new_dialog(
      parent_of(window), i18n::tr("password.title"), body,
      {{"cancel", std::string(i18n::tr("Cancelar"))},
       {"open", std::string(i18n::tr("password.unlock")), ADW_RESPONSE_SUGGESTED}},
      "open", "cancel");
  GtkWidget* entry = gtk_password_entry_new();
  gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
  // Enter in the entry triggers the dialog's default response, which is "open".
  g_object_set(entry, "activates-default", TRUE, "placeholder-text",
               ui::tr("password.placeholder").c_str(), nullptr);
  ui::set_accessible_label(entry, ui::tr("password.placeholder"));
  ui::focus_when_mapped(entry, 200);
  adw_message_dialog_set_extra_child(dialog, entry);
  auto choosing = dialogs::choose(dialog, GTK_EDITABLE(entry), true);
  dialogs::Answer answer = co_await std::move(choosing);
  if (answer.id != "open") co_return std::nullopt;
  co_return std::move(answer.text);
}

// Selects the tab that holds view and presents its window.
void select_existing(const AppWindow& owner, AdwTabPage* page,
                     const std::optional<std::string>& tool) {
  // The tab must be selected first, because the tool below is shown on whichever view
  // selected_view then returns.
  adw_tab_view_set_selected_page(owner->tab_view, page);
  gtk_window_present(GTK_WINDOW(owner->window));
  if (tool) {
    if (auto view = selected_view(owner)) document::show_tool(view, *tool);
  }
}

// An open under way counts as open: a second request for the same file
// waits for it and then selects its tab. Main thread only.
struct OpenUnderWay {
  // Each waiting request keeps the window it came from and the tool it wanted, so that it can be
  // replayed through open_path.
  std::filesystem::path path;
  std::vector<std::pair<AppWindow, std::optional<std::string>>> waiting;
};
using OpenPtr = std::shared_ptr<OpenUnderWay>;

// The list is allocated once and never deleted, so an OpenEntry destroyed late, during process
// exit, still has a list to erase from.
std::vector<OpenPtr>& opens_under_way() {
  static auto* list = new std::vector<OpenPtr>;
  return *list;
}

// Ends the open's entry however the task ends.
struct OpenEntry {
  OpenPtr open;
  // Shared pointers compare by identity, so this removes exactly this open. After a success the
  // entry has already been erased and the call does nothing.
  ~OpenEntry() { std::erase(opens_under_way(), open); }
};

// Counts an open against its window from its request to its end; a window
// left without a tab then (the file refused, the password not given) shows
// its home page.
struct WindowOpening {
  AppWindow window;
  // Each increment is matched by the one decrement in the destructor. Copying is deleted because a
  // copy would decrement without having counted.
  explicit WindowOpening(AppWindow w) : window(std::move(w)) { ++window->opening; }
  WindowOpening(const WindowOpening&) = delete;
  WindowOpening& operator=(const WindowOpening&) = delete;
  ~WindowOpening() {
    // The count drops before the check for an empty window, so this open no longer counts as under
    // way when the home page is considered.
    --window->opening;
    show_home_if_empty(window);
  }
};

task::Task<void> open_file_task(AppWindow window, std::filesystem::path path,
                                std::optional<std::string> tool, OpenPtr open,
                                std::unique_ptr<WindowOpening> opening) {
  // Moved from the parameters into locals because a coroutine's locals end at co_return, while its
  // parameters live until the frame is destroyed. Locals go in reverse order, so the entry leaves
  // the list before the window's count drops.
  const std::unique_ptr<WindowOpening> counted = std::move(opening);
  const OpenEntry entry{std::move(open)};
  const Clock::time_point start = Clock::now();
  const std::string name = window_rules::display_name_of(path);
  auto reading = read_file_job(path);
  std::expected<Bytes, std::string> read = co_await std::move(reading);
  if (!read) {
    // An empty error text means the read job delivered nothing, as set up in read_file_job, and
    // the open then ends without an alert.
    if (!read.error().empty()) dialogs::show_alert(parent_of(window), open_failed(), read.error());
    co_return;
  }
  // Shared so that every password attempt and the finished view use the same buffer; a retry does
  // not read the file again.
  auto bytes = std::make_shared<const Bytes>(std::move(*read));
  timing("leer", start);
  const engine::EngineHandle engine = window::engine();
  std::optional<SecretString> password;
  bool tried = false;
  // Each pass is one attempt. For an encrypted file, the first runs without a password and fails,
  // and the prompt shows the plain message. If the password given is wrong, the second pass fails
  // too and the prompt, with tried now true, says so. The loop ends with a tab, a cancelled
  // prompt, or an error unrelated to passwords, which is shown.
  while (true) {
    auto rx = engine::open_document(engine, bytes, password);
    auto awaiting = engine::open_document_reply(std::move(rx));
    engine::OpenReply reply = co_await awaiting;
    if (reply) {
      timing("abrir en el motor", start);
      // Taken before the reply is moved into the source below, since the moved-from value must not
      // be read for it.
      const engine::DocumentId id = reply->id;
      document::OpenOutcome source{.opened = std::move(*reply),
                                   .password = password,
                                   .path = path,
                                   .display_name = std::nullopt,
                                   .bytes = bytes,
                                   .id = id,
                                   .from_file = true};
      document::ViewPtr view = document::build_view(engine, std::move(source));
      timing("pestaña", start);
      // Recorded only here, so a file that failed to open or whose password was not given is not
      // added to the recent files by this task.
      files::add_recent_file(path);
      add_document_tab(window, view);
      if (tool) document::show_tool(view, *tool);
      timing("abierto", start);
      // The requests that came meanwhile now find the tab.
      const auto waiting = std::exchange(entry.open->waiting, {});
      std::erase(opens_under_way(), entry.open);
      for (const auto& [w, t] : waiting) open_path(w, path, t);
      co_return;
    }
    const CoreErrorKind kind = reply.error().kind;
    if (kind == CoreErrorKind::Encrypted || kind == CoreErrorKind::WrongPassword) {
      auto asking = ask_password(window, name, tried);
      std::optional<SecretString> given = co_await std::move(asking);
      if (!given) co_return;
      password = std::move(given);
      tried = true;
      continue;
    }
    dialogs::show_alert(parent_of(window), open_failed(),
                        files::in_file(name, tools_panel::engine_error_text(reply.error())));
    co_return;
  }
}

// The starting folder for the choosers: that of the newest recent PDF, or none when there is no
// recent file.
std::optional<std::filesystem::path> recent_folder() {
  auto newest = files::recent_pdf_files(1);
  if (newest.empty()) return std::nullopt;
  return newest.front().parent_path();
}

task::Task<void> open_dialog_task(AppWindow window) {
  auto choosing =
      files::choose_open_files(parent_of(window), files::FileKind::Pdf, recent_folder(), true);
  std::vector<std::filesystem::path> chosen = co_await std::move(choosing);
  // Each file gets its own open, so one that fails does not stop the others. An empty selection
  // opens nothing.
  for (auto& path : chosen) open_path(window, std::move(path));
}

task::Task<void> start_tool_task(AppWindow window, std::string tool) {
  const bool several = tool == "merge" || tool == "images-to-pdf";
  const files::FileKind kind =
      tool == "images-to-pdf" ? files::FileKind::Images : files::FileKind::Pdf;
  auto choosing = files::choose_open_files(parent_of(window), kind, recent_folder(), several);
  std::vector<std::filesystem::path> chosen = co_await std::move(choosing);
  if (chosen.empty()) co_return;
  // Three cases open a file or go on. A tool for one document opens the chosen file with its
  // panel. "merge" with one file does the same, as there is nothing to join yet. "images-to-pdf"
  // goes on even with one image, because an image has to be converted before it can open as a PDF.
  if (!several || (tool == "merge" && chosen.size() == 1)) {
    open_path(window, chosen.front(), tool);
    co_return;
  }
  auto reading = files::read_files(std::move(chosen));
  auto read = co_await std::move(reading);
  if (!read) {
    dialogs::show_alert(parent_of(window), open_failed(), read.error());
    co_return;
  }
  auto merging = merge_pdfs_job(files::contents_of(std::move(*read)), tool);
  Result<Bytes> merged = co_await std::move(merging);
  if (!merged) {
    dialogs::show_alert(parent_of(window), open_failed(),
                        tools_panel::engine_error_text(merged.error()));
    co_return;
  }
  // The result exists only in memory, so it is opened as bytes, with neither a path nor a display
  // name.
  spawn_open_bytes(window, std::move(*merged), std::nullopt, tool);
}

}  // namespace

// Device and inode identify the file itself, so a symbolic or hard link matches its target. If
// either path cannot be examined, for example because the file was deleted while its tab stayed
// open, the paths are compared as text.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return window_rules::same_path_lexically(a, b);
}

// The order matters: tabs in all windows first, then opens under way, then a new open. An existing
// tab is selected in the window that holds it, which may not be the window that asked.
void open_path(const AppWindow& window, std::filesystem::path path,
               std::optional<std::string> tool) {
  for (const AppWindow& w : all_windows()) {
    const auto documents = w->documents;  // a snapshot
    for (const auto& [page, view] : documents) {
      if (view->path && same_file(*view->path, path)) {
        select_existing(w, page, tool);
        return;
      }
    }
  }
  for (const OpenPtr& open : opens_under_way()) {
    if (same_file(open->path, path)) {
      open->waiting.emplace_back(window, std::move(tool));
      return;
    }
  }
  // Listed before the task is spawned, so a second request arriving before the task first runs
  // already finds it. The entry copies the path because the original is moved into the task.
  auto open = std::make_shared<OpenUnderWay>(OpenUnderWay{path, {}});
  opens_under_way().push_back(open);
  // Counted now: the task itself starts from the main loop.
  auto opening = std::make_unique<WindowOpening>(window);
  task::spawn(open_file_task(window, std::move(path), std::move(tool), std::move(open),
                             std::move(opening)));
}

// Covers opens by path only. Bytes being opened through open_bytes_in are never put on this list.
bool opening_files() {
  return !opens_under_way().empty();
}

ui::ObjectRef<GtkApplication> application_of(const AppWindow& window) {
  GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window->window));
  // A window may have no application any more, in which case the process's default one is used.
  // Both can be missing, so the result may hold null; main_window_of checks for that.
  if (app == nullptr) {
    GApplication* fallback = g_application_get_default();
    app = fallback != nullptr && GTK_IS_APPLICATION(fallback) ? GTK_APPLICATION(fallback) : nullptr;
  }
  return ui::ObjectRef<GtkApplication>::share(app);
}

namespace {

// The window for the new tab is asked for once the engine has read the
// bytes: the one meant for it may have closed meanwhile.
task::Task<bool> open_bytes_in(std::function<std::optional<AppWindow>()> target, Bytes raw,
                               std::optional<std::string> display_name,
                               std::optional<std::string> tool) {
  // Makes a single attempt without a password, so encrypted bytes end in the error alert rather
  // than a prompt. The result is true only once the tab has been added.
  const engine::EngineHandle engine = window::engine();
  auto bytes = std::make_shared<const Bytes>(std::move(raw));
  auto rx = engine::open_document(engine, bytes, std::nullopt);
  auto awaiting = engine::open_document_reply(std::move(rx));
  engine::OpenReply reply = co_await awaiting;
  const std::optional<AppWindow> window = target();
  // Without a window there is nowhere to put a tab or parent an alert, so even an engine error
  // ends here silently.
  if (!window) co_return false;
  if (!reply) {
    dialogs::show_alert(parent_of(*window), open_failed(),
                        tools_panel::engine_error_text(reply.error()));
    co_return false;
  }
  const engine::DocumentId id = reply->id;
  // With no path set, open_path never matches this view, so the same content can be opened again
  // in another tab. As in open_file_task, the id is taken before the reply is moved.
  document::ViewPtr view = document::build_view(engine, {.opened = std::move(*reply),
                                                         .password = std::nullopt,
                                                         .path = std::nullopt,
                                                         .display_name = std::move(display_name),
                                                         .bytes = bytes,
                                                         .id = id,
                                                         .from_file = false});
  add_document_tab(*window, view);
  if (tool) document::show_tool(view, *tool);
  co_return true;
}

// Adapts an opening that yields a bool to the Task<void> that is spawned here. The opening is a
// parameter, so it lives in this frame until it finishes.
task::Task<void> open_bytes_unawaited(task::Task<bool> opening) {
  const bool opened = co_await std::move(opening);
  (void)opened;
}

}  // namespace

task::Task<bool> open_bytes(AppWindow window, Bytes bytes, std::optional<std::string> display_name,
                            std::optional<std::string> tool) {
  // Not a coroutine itself: the opening's task is the result.
  ui::ObjectRef<GtkApplication> app = application_of(window);
  // The application was looked up before this point, while the window is more likely to still
  // belong to it. The lambda runs only after the engine's reply and falls back to the main window
  // if this one was destroyed meanwhile.
  return open_bytes_in(
      [window = std::move(window), app = std::move(app)]() -> std::optional<AppWindow> {
        if (!window->destroyed) return window;
        return main_window_of(app.get());
      },
      std::move(bytes), std::move(display_name), std::move(tool));
}

task::Task<bool> open_bytes_beside(document::ViewPtr view, ui::ObjectRef<GtkApplication> app,
                                   Bytes bytes, std::optional<std::string> display_name,
                                   std::optional<std::string> tool) {
  return open_bytes_in(
      [view = std::move(view), app = std::move(app)]() -> std::optional<AppWindow> {
        // The view's window is looked up at the time of the reply, so a tab moved to another
        // window is followed there. If the tab has closed, the main window takes the new one.
        if (std::optional<AppWindow> home = window_of(*view)) return home;
        return main_window_of(app.get());
      },
      std::move(bytes), std::move(display_name), std::move(tool));
}

void spawn_open_bytes(const AppWindow& window, Bytes bytes, std::optional<std::string> display_name,
                      std::optional<std::string> tool) {
  task::spawn(open_bytes_unawaited(
      open_bytes(window, std::move(bytes), std::move(display_name), std::move(tool))));
}

std::optional<AppWindow> window_of(const document::DocumentView& view) {
  // A closed tab's widgets may be gone already.
  if (view.shut_down || view.root == nullptr) return std::nullopt;
  GtkRoot* root = gtk_widget_get_root(view.root);
  // The root is null for a view that is not in any window, and the type check rejects that as
  // well.
  if (!GTK_IS_WINDOW(root)) return std::nullopt;
  return find_window(GTK_WINDOW(root));
}

// Windows that find_window does not recognise are skipped. If none is recognised a new one is
// built and presented, so the result is empty only when there is no application.
std::optional<AppWindow> main_window_of(GtkApplication* app) {
  if (app == nullptr) return std::nullopt;
  // The application lists its windows most recently active first.
  for (GList* l = gtk_application_get_windows(app); l != nullptr; l = l->next) {
    if (std::optional<AppWindow> found = find_window(GTK_WINDOW(l->data))) return found;
  }
  AppWindow fresh = build_window(app);
  gtk_window_present(GTK_WINDOW(fresh->window));
  return fresh;
}

void show_open_dialog(const AppWindow& window) {
  task::spawn(open_dialog_task(window));
}

void on_start_tool(const AppWindow& window, GVariant* parameter) {
  // g_variant_get_string accepts only these three types, so any other parameter is ignored before
  // it is called. An id the catalogue does not have is ignored too.
  if (parameter == nullptr || !(g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING) ||
                                g_variant_is_of_type(parameter, G_VARIANT_TYPE_OBJECT_PATH) ||
                                g_variant_is_of_type(parameter, G_VARIANT_TYPE_SIGNATURE))) {
    return;
  }
  const catalog::ToolInfo* info = catalog::tool_by_id(g_variant_get_string(parameter, nullptr));
  if (info == nullptr) return;
  // This tool works in its own window and needs no document, so it must branch off before
  // start_tool_task, which would ask for a PDF.
  if (info->id == "image-convert") {
    image_convert_window::open_image_convert_window(GTK_WINDOW(window->window));
    return;
  }
  task::spawn(start_tool_task(window, std::string(info->id)));
}

namespace {
task::JobResult<Bytes> read_one(const std::filesystem::path& path) {
  auto read = files::read_files_now({path});
  // One path goes in, so on success the single result is at the front; on failure only the error
  // text is passed on.
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->front().contents);
}
}  // namespace

task::Task<std::expected<Bytes, std::string>> read_file_job(std::filesystem::path path) {
  // Not a coroutine itself: the job's task is the result.
  // A job that delivers nothing gives the empty text: the open ends silently.
  return task::run_job<Bytes>([p = std::move(path)] { return read_one(p); }, "");
}

task::Task<Result<Bytes>> merge_pdfs_job(std::vector<Bytes> inputs, std::string mode) {
  // The lambda is mutable so that it can move the inputs out instead of copying whole files. That
  // also means it can run only once.
  auto job = task::run_job<Result<Bytes>>(
      [inputs = std::move(inputs),
       mode = std::move(mode)]() mutable -> task::JobResult<Result<Bytes>> {
        return images_to_pdf::merge_or_images_to_pdf(std::move(inputs), mode);
      });
  task::JobResult<Result<Bytes>> out = co_await std::move(job);
  // Two levels of failure meet here: the job may fail to deliver, or the merge itself may fail.
  // The first is turned into a write error, so callers handle one kind of Result.
  if (!out) co_return fail(CoreError::write(out.error()));
  co_return std::move(*out);
}

}  // namespace zv::window
