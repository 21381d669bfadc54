// What a tool page may use of its tab, and nothing more: the bytes a run
// changes or reads, adopting new bytes, the pages selected in the rail, the
// folder and base name that output files are named from, the two lists of
// refresh hooks and opening a new document in a tab beside this one. Pages include this rather than
// the whole view record.
#pragma once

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
#include "zvlogic/view/document.h"

namespace zv::document {

struct DocumentView;
using ViewPtr = std::shared_ptr<DocumentView>;
using WeakView = std::weak_ptr<DocumentView>;

// The view, or null once it is gone or shut down (what ui::connect's
// handlers and tasks lock).
ViewPtr lock_owner(const WeakView& weak);

// The input of a run that changes the document; none when the user declined
// the password removal or it failed (already reported).
task::Task<std::optional<Snapshot>> apply_input(ViewPtr view);
// The input of a run that only reads the document.
task::Task<std::optional<Snapshot>> inspection_input(ViewPtr view);
// The history's current bytes, shared as they are stored (a document opened
// with a password gives its encrypted bytes), with no question asked.
Snapshot current_snapshot(const DocumentView& view);
// The pages of a changed content that look as they did in the content the
// change started from, at the same index (ascending, no duplicates): what
// the view drew or read of them (page images, thumbnails, page text and
// links) stays across the reload.
using UnchangedPages = std::vector<std::uint32_t>;

// Adopts a changed content: engine reload under the same id, history push,
// after_load, the page most visible kept; false when the engine refused it
// (reported; view and history unchanged). Holds tool_running meanwhile.
task::Task<bool> reload_with(ViewPtr view, Snapshot bytes, std::optional<SecretString> password,
                             UnchangedPages unchanged = {});

// Whether the current content opened without a password and yet may be
// protected: a file protected only by an owner password, which opens with
// the empty one.
bool protected_without_prompt(const DocumentView& view);

// The pages of the shown content.
std::uint32_t page_count(const DocumentView& view);

// Whether the document can be changed: false for one the core cannot load
// (the tab said so when it opened). The changing run refuses such a
// document; pages keep their runs off for it. The check answers on a worker
// shortly after the tab opens; the selection hooks run again when it turns
// the document read-only.
bool editable(const DocumentView& view);

// The pages selected in the rail, 0-based, ascending, without duplicates.
std::vector<std::uint32_t> selected_pages(const DocumentView& view);

// The folder of the document's file (the initial folder of a page's
// choosers); none without a path.
std::optional<std::filesystem::path> document_dir(const DocumentView& view);
// The display name without its ".pdf", for suggested output names.
std::string base_name(const DocumentView& view);

// Hooks run after every load (load), or after every load and every change of
// the rail's selection (selection); a hook answering false is dropped.
void add_load_hook(DocumentView& view, RefreshHook hook);
void add_selection_hook(DocumentView& view, RefreshHook hook);

// Opens PDF bytes as a new document without a path in a new tab: in the
// window of the view's tab while that is open, else in another main window.
// True once the tab is there, false when the engine refused the bytes (an
// alert said so) or nothing could take them.
using NewTabOpener = std::function<task::Task<bool>(ViewPtr view, Bytes bytes)>;
// The opener of the view's tab, taken when a run starts and kept across its
// awaits, so that it still finds a window once the view's has closed. The
// window registers what makes it (DocumentView::new_tab_service); without
// that the opener opens nothing.
NewTabOpener new_tab_opener(const DocumentView& view);

// For a small picture of one page (the signature page's preview): the
// displayed size in points of a page of the shown content; none past
// the last page.
std::optional<engine::PageSize> page_size_at(const DocumentView& view, std::uint32_t page);
// The whole page rendered at the scale on the engine's High queue; none
// when the render failed or was cancelled. The task holds no view.
task::Task<std::optional<engine::RenderedPage>> render_whole_page(const DocumentView& view,
                                                                  std::uint32_t page, float scale);

}  // namespace zv::document
