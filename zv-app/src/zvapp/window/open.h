// Turning a path or PDF bytes into a document tab. Every road in ends in
// open_path: the open dialog, a drop, the command line and a second launch,
// the recent files and the tool tiles.
#pragma once

#include <glib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zvapp/ui/object_ref.h"
#include "zvapp/window/window.h"
#include "zvcore/types.h"

namespace zv::window {

// Selects the tab of a file already open in any window (same file by device
// and inode, else by path); otherwise opens it in a new tab of window. A file
// whose opening is under way counts as open: the request selects its tab
// once it is there (nothing, when that opening fails or is given up).
void open_path(const AppWindow& window, std::filesystem::path path,
               std::optional<std::string> tool = std::nullopt);
// Whether some file's opening is still under way.
bool opening_files();

// Opens bytes that exist only in memory in a new tab without a path: true
// once the tab is there, false when the engine refused them (an alert said
// so). A window closed meanwhile hands the tab to another main window.
task::Task<bool> open_bytes(AppWindow window, Bytes bytes, std::optional<std::string> display_name,
                            std::optional<std::string> tool);
// The same into the window of view's tab while that is open, else into
// another main window of app (none without an application).
task::Task<bool> open_bytes_beside(document::ViewPtr view, ui::ObjectRef<GtkApplication> app,
                                   Bytes bytes, std::optional<std::string> display_name,
                                   std::optional<std::string> tool);
// The same as open_bytes, not awaited.
void spawn_open_bytes(const AppWindow& window, Bytes bytes, std::optional<std::string> display_name,
                      std::optional<std::string> tool);

// The main window whose tab shows the view; none once its tab closed.
std::optional<AppWindow> window_of(const document::DocumentView& view);
// Where a tab goes when the window meant for it is gone: the application's
// most recently active main window, else a new one (presented). None only
// without an application.
std::optional<AppWindow> main_window_of(GtkApplication* app);

// The window's application, kept for a tab whose window closes first: the
// one it belongs to, else the default application.
ui::ObjectRef<GtkApplication> application_of(const AppWindow& window);

void show_open_dialog(const AppWindow& window);

// The "start-tool" action: parameter is the tool id.
void on_start_tool(const AppWindow& window, GVariant* parameter);

// Whether two paths name the same file.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The worker jobs.
// The whole file, or "name: error"; the empty text when the job gave nothing.
task::Task<std::expected<Bytes, std::string>> read_file_job(std::filesystem::path path);
task::Task<Result<Bytes>> merge_pdfs_job(std::vector<Bytes> inputs, std::string mode);

}  // namespace zv::window
