// The document view of one tab: the record that holds the tab's widgets, the
// document's identity in the engine, its undo history, what was read from the
// engine (page sizes, outline, page text, links, thumbnails), the search, the
// annotation state and the callbacks others register; and the moments of its
// life every other part of the view relies on (after a load, refresh hooks,
// shutdown).
//
// Everything here lives on the main thread. Handlers, actions and tasks hold a
// weak reference (WeakView) and do nothing once the view is gone; widgets
// never keep the view alive. No field is borrowed across an await.
#pragma once

#include <gtk/gtk.h>

#include <adwaita.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zvapp/document/page_services.h"
#include "zvapp/ui/object_ref.h"
#include "zvcore/secret.h"
#include "zvlogic/engine.h"
#include "zvlogic/history.h"
#include "zvlogic/selection.h"
#include "zvlogic/task.h"
#include "zvlogic/view/annot.h"
#include "zvlogic/view/document.h"
#include "zvlogic/view/search.h"

namespace zv::tools_panel {
struct ToolsPanel;
}

namespace zv::document {

// What the window's open flows hand to build_view once the engine has opened
// a document.
struct OpenOutcome {
  engine::OpenedDocument opened;
  std::optional<SecretString> password;  // the one that opened it
  std::optional<std::filesystem::path> path;
  std::optional<std::string> display_name;  // none: derived from path
  Snapshot bytes;
  engine::DocumentId id = 0;
  bool from_file = false;  // the bytes are those of the file at path
};

// The search of one view.
struct SearchState {
  std::string query;
  SearchResults results;
  std::optional<engine::CancelFlag> running;
};

// Requests of the page text and link caches in flight.
enum class PageRequest : std::uint8_t { Text = 0, Links = 1 };

// A thumbnail render in flight and the picture that waits for it.
struct ThumbnailJob {
  engine::CancelFlag cancel;
  ui::ObjectRef<GtkPicture> picture;
};

struct DocumentView {
  // Widgets, built by build_view; strong references held by the tree.
  GtkWidget* root = nullptr;              // vertical box; parent of every alert
  GtkWidget* canvas = nullptr;            // ZvPageCanvas
  GSimpleActionGroup* actions = nullptr;  // "doc"; owned (released with the view)
  engine::EngineHandle engine;
  GtkWidget* zoom_button = nullptr;     // GtkMenuButton
  GtkWidget* page_button = nullptr;     // GtkButton
  GtkWidget* search_bar = nullptr;      // GtkSearchBar
  GtkWidget* search_entry = nullptr;    // GtkSearchEntry
  GtkWidget* search_counter = nullptr;  // GtkLabel
  GtkStringList* rail_model = nullptr;  // "0", "1", … one per page
  GtkMultiSelection* rail_selection = nullptr;
  GtkWidget* rail_view = nullptr;       // GtkListView
  GtkWidget* rail_menu = nullptr;       // GtkPopoverMenu parented to rail_view
  GListStore* outline_store = nullptr;  // top-level outline items
  GtkWidget* outline_stack = nullptr;   // "tree" and "empty"
  GtkWidget* split_view = nullptr;      // AdwFlap hosting the tools sidebar
  GtkWidget* tools_toggle = nullptr;
  GtkWidget* toolbar = nullptr;
  GtkWidget* rail_box = nullptr;
  GtkWidget* annot_revealer = nullptr;
  GtkWidget* annotate_toggle = nullptr;
  GtkWidget* reading_toggle = nullptr;
  GtkWidget* reading_exit = nullptr;
  GtkWidget* toasts = nullptr;  // AdwToastOverlay

  // Document state.
  engine::DocumentId id = 0;  // the key in the engine for the view's whole life
  std::optional<std::filesystem::path> path;
  std::string display_name;
  History history;
  Snapshot shown;                        // the content of the last successful load
  std::optional<SecretString> password;  // what the current content needs
  engine::OpenedDocument opened;
  std::map<std::uint32_t, engine::PageText> page_texts;
  std::map<std::uint32_t, std::vector<engine::PageLink>> page_links;
  std::set<std::pair<PageRequest, std::uint32_t>> pending_page_requests;
  // The visible pages' text and links are asked for once the canvas has
  // asked for their renders.
  bool text_waits_for_canvas = false;
  std::optional<selection::TextSelection> text_selection;
  std::optional<std::pair<double, double>> drag_start;
  SearchState search;
  std::map<std::uint32_t, ui::ObjectRef<GdkTexture>> thumbnails;
  std::map<std::uint32_t, ThumbnailJob> thumbnail_jobs;
  std::uint64_t content_epoch = 0;
  std::function<void()> changed_listener;
  // The tools sidebar and what shows one of its tools, both set by whoever
  // builds the sidebar (the window, as it adds the tab).
  std::shared_ptr<tools_panel::ToolsPanel> tools_panel;
  std::function<void(const std::shared_ptr<DocumentView>& view, const std::string& tool_id)>
      show_tool_hook;
  // Set by the window that adds the tab: makes the view's new_tab_opener.
  std::function<NewTabOpener(const DocumentView& view)> new_tab_service;
  std::uint64_t edit_generation = 0;
  std::vector<SecretString> known_passwords;  // no two equal
  std::vector<RefreshHook> load_hooks;
  std::vector<RefreshHook> selection_hooks;
  annot::AnnotationMode annotation_mode;
  bool drag_moved = false;
  bool tool_running = false;
  // Why the core cannot load the document it shows (none: it can, or the
  // check at opening has not answered yet); such a document is only read.
  std::optional<CoreErrorKind> core_refusal;

  bool shut_down = false;  // set by shutdown, once

  DocumentView() = default;
  DocumentView(const DocumentView&) = delete;
  DocumentView& operator=(const DocumentView&) = delete;
  ~DocumentView();
};

using ViewPtr = std::shared_ptr<DocumentView>;
using WeakView = std::weak_ptr<DocumentView>;

// Builds the tab's widgets and actions, with an empty slot for the tools
// sidebar, and runs after_load once. Never fails.
ViewPtr build_view(const engine::EngineHandle& engine, OpenOutcome outcome);

// The common refresh after the first load and after every reload; the caller
// has stored the new OpenedDocument in `opened` and the content as the
// history's current entry. What was drawn and read of the `unchanged` pages
// (of the same size as before) stays. With `show`, the canvas scrolls to that
// page as soon as the new pages are laid out and asks for what it will draw
// of the pages in view, before the rest of the refresh.
void after_load(const ViewPtr& view, const UnchangedPages& unchanged = {},
                std::optional<std::uint32_t> show = std::nullopt);

// run_refresh_hooks (zvlogic/view/document.h) runs one of the two hook lists.

// Tears the document down before its tab goes; once per view.
void shutdown(const ViewPtr& view);

// document_dir, base_name and the hook lists' add functions are in
// page_services.h.

// Opens the tools sidebar at one tool (through show_tool_hook; an unknown
// tool only opens it).
void show_tool(const ViewPtr& view, const std::string& tool_id);

// Finds out on a worker whether the core can load the content the tab opened
// with; when it cannot, the tab says so once and keeps its changes off.
void check_core_load(const ViewPtr& view);

// The view, or null once it is gone or shut down: what handlers (through
// ui::connect, which finds lock_owner) and tasks hold on to.
ViewPtr view_from(const WeakView& weak);
ViewPtr lock_owner(const WeakView& weak);

// A toast on the tab. The text is shown as it is: libadwaita parses toast
// titles as markup, so it is escaped here. Empty text shows nothing.
void show_toast(const DocumentView& view, std::string_view text);

}  // namespace zv::document
