// The application context: the state the whole desktop shares, attached to
// the GtkApplication, and the seams window tests replace. Nothing else in
// the desktop keeps state of its own beyond a window or a tab.
//
// Everything here is used on the main thread only. The context is never
// freed: the engine and read-aloud threads may still hold parts of it while
// the process ends.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zvapp/ui/weak.h"
#include "zvlogic/engine.h"
#include "zvlogic/speech.h"
#include "zvlogic/task.h"
#include "zvlogic/update_check.h"
#include "zvlogic/view/voice.h"

typedef struct _AdwTabPage AdwTabPage;

namespace zv::window {
struct WindowState;
}
namespace zv::document {
struct DocumentView;
}
namespace zv::files {
enum class FileKind : std::uint8_t;
}
namespace zv::presets {
struct PresetStore;
}
namespace zv::watched {
struct WatchedRuntime;
}

namespace zv::context {

// The functions window tests put in place of the real ones; an empty
// function means the real one (or, for the observers, nobody listening).
struct Seams {
  // The Save As dialog: the chosen path, none when dismissed.
  std::function<task::Task<std::optional<std::filesystem::path>>(
      std::shared_ptr<document::DocumentView> view, std::string suggested_name)>
      choose_save_path;
  // The shared file choosers (files::choose_open_files, choose_save_path):
  // given the widget the caller passed (null: no parent), the kind, and the
  // rest of the real chooser's arguments; empty or none when dismissed.
  std::function<task::Task<std::vector<std::filesystem::path>>(GtkWidget* widget,
                                                               files::FileKind kind, bool multiple)>
      open_files_chooser;
  std::function<task::Task<std::optional<std::filesystem::path>>(
      GtkWidget* widget, files::FileKind kind, std::optional<std::filesystem::path> folder,
      std::string suggested_name)>
      save_file_chooser;
  // The folder chooser (files::choose_folder): given the caller's widget and
  // the initial folder; none when dismissed.
  std::function<task::Task<std::optional<std::filesystem::path>>(
      GtkWidget* widget, std::optional<std::filesystem::path> folder)>
      folder_chooser;
  // The page render of printing.
  std::function<Result<engine::RenderedPage>(const engine::EngineHandle&, engine::DocumentId,
                                             std::uint32_t page, float scale)>
      render_print_page;
  // What starts the read-aloud client (speech::start).
  std::function<std::optional<speech::SpeechHandle>()> start_speech;
  // What hands a document's link to the desktop (the window may be null).
  std::function<void(GtkWindow* window, const std::string& uri)> launch_link;
  // What hands any other URI to the desktop's default handler.
  std::function<void(GtkWindow* window, const std::string& uri)> open_uri;

  // Awaited by a changing run once its worker answered, and by the reading
  // of a content's annotation lists before it starts: tests hold them back.
  std::function<task::Task<void>()> before_change_result;
  std::function<task::Task<void>()> before_list_read;
  // Awaited by the image-conversion and signing windows once their worker
  // answered.
  std::function<task::Task<void>()> before_window_result;
  // Awaited by every inspection of a tool page once its worker answered.
  std::function<task::Task<void>()> before_inspect_result;
  // Awaited by the batch and watched-folder runs once a worker answered.
  std::function<task::Task<void>()> before_batch_result;

  // Observers: every toast a tab shows, every changing run that reached its
  // worker, every annotation list read that was taken in.
  std::function<void(std::string_view text)> toast_shown;
  std::function<void()> change_started;
  std::function<void()> lists_accepted;
};

struct AppContext {
  // The single engine, started on first use.
  std::optional<engine::EngineHandle> engine;
  // Every open main window, in creation order.
  std::vector<std::shared_ptr<window::WindowState>> windows;
  // Tabs being moved between windows: kept from the source's
  // "page-detached" until the target's "page-attached" adopts them.
  std::vector<std::pair<AdwTabPage*, std::shared_ptr<document::DocumentView>>> tabs_in_transit;

  // The running read-aloud client, none otherwise; whether the system can
  // speak (asked once); one client start at a time.
  std::optional<speech::SpeechHandle> speech_client;
  std::optional<bool> speech_available;
  voice::StartGate speech_start;

  // The application's style sheet, installed once per display.
  GtkCssProvider* style_provider = nullptr;
  // The single image-conversion and signing windows; empty before the
  // first opening and from the moment the window is destroyed.
  ui::WeakRef<GtkWindow> image_convert_window;
  ui::WeakRef<GtkWindow> cert_sign_window;
  // The batch window, built on the first opening and only ever hidden; the
  // preset list it shares with the watched folders; the watched-folder
  // runtime.
  ui::WeakRef<GtkWindow> batch_window;
  std::shared_ptr<presets::PresetStore> presets;
  std::shared_ptr<watched::WatchedRuntime> watched;

  // The newest release the last check found.
  std::optional<update_check::UpdateFeed> found_update;

  Seams seams;
};

// The context of the process's application, made on first use; while no
// application exists, one context of the process.
AppContext& context();

}  // namespace zv::context
