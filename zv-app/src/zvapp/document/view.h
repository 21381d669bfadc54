// The document view of one tab: for now a simple page view (one page at a
// time fitted to the width, previous and next, "N / M"). The windows and the
// open flows rely only on this interface.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zvcore/secret.h"
#include "zvlogic/engine.h"
#include "zvlogic/history.h"
#include "zvlogic/task.h"

namespace zv::document {

// What a new tab is built from.
struct TabSource {
  engine::OpenedDocument document;
  engine::DocumentId id = 0;
  std::optional<SecretString> password;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> display_name;
  Snapshot bytes;
  bool from_file = false;  // the first history entry is the file's content
};

struct DocumentView {
  GtkWidget* root = nullptr;              // the tab page's child; owned by the tab view
  GtkWidget* canvas = nullptr;            // takes the focus when the tab is added
  GSimpleActionGroup* actions = nullptr;  // inserted as "doc" while selected
  engine::EngineHandle engine;
  engine::DocumentId id = 0;
  std::optional<std::filesystem::path> path;
  std::string display_name;
  History history;
  bool tool_running = false;  // a changing tool run is under way
  std::function<void()> changed_listener;

  std::uint32_t page_count = 0;
  std::vector<engine::PageSize> page_sizes;  // points
  std::vector<SecretString> passwords;       // the ones that opened it

  // The page view.
  std::uint32_t page = 0;
  GtkWidget* page_label = nullptr;
  GtkWidget* prev = nullptr;
  GtkWidget* next = nullptr;
  std::optional<engine::CancelFlag> pending_render;
  bool shut_down = false;

  ~DocumentView();
};

using ViewPtr = std::shared_ptr<DocumentView>;

// Never fails.
ViewPtr build_view(const engine::EngineHandle& engine, TabSource source);

// Fits the page width (at most 100 %) and shows the first page.
void apply_initial_zoom(const ViewPtr& view);
void show_page(const ViewPtr& view, std::uint32_t page);

// Reloads from the history's current entry, trying no password first, then
// each known one; calls the changed listener afterwards.
void reload_from_history(const ViewPtr& view, Snapshot snapshot);

// True when the document was written; a view without a path asks for one.
task::Task<bool> save(ViewPtr view);
task::Task<bool> save_as(ViewPtr view);

// Shows a tool's page in the view's tools sidebar (nothing yet).
void show_tool(const ViewPtr& view, const std::string& tool_id);

// Tears the document down before its tab goes; once per view.
void shutdown(const ViewPtr& view);

// The print operation's handlers.
void draw_print_page(GtkPrintOperation* op, GtkPrintContext* context, int page,
                     const std::vector<engine::PageSize>& sizes, const engine::EngineHandle& engine,
                     engine::DocumentId id);
void report_print_error(GtkPrintOperation* op, GtkWidget* root);

}  // namespace zv::document
