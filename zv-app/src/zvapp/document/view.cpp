#include "zvapp/document/view.h"

#include <utility>

#include "zvapp/context/context.h"
#include "zvapp/document/annotations.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/navigation.h"
#include "zvapp/document/rail.h"
#include "zvapp/document/search.h"
#include "zvapp/ui/markup.h"
#include "zvcore/loadable.h"
#include "zvlogic/job.h"
#include "zvlogic/tools/reading.h"
#include "zvlogic/view/changing_run.h"

namespace zv::document {
namespace {

void drop_thumbnail_jobs(DocumentView& v) {
  for (auto& [page, job] : v.thumbnail_jobs) job.cancel.cancel();
  v.thumbnail_jobs.clear();
}

// The core cannot load what the tab shows: it says so once, and annotating,
// form fields, page deletion and moves, and tool runs stay off.
void refuse_changes(const ViewPtr& view, CoreErrorKind why) {
  DocumentView& v = *view;
  v.core_refusal = why;
  if (v.annotate_toggle != nullptr) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.annotate_toggle), FALSE);
    gtk_widget_set_sensitive(v.annotate_toggle, FALSE);
  }
  refresh_page_status(view);
  run_refresh_hooks(v.selection_hooks);
  show_toast(v, read_only_text(why));
}

using Refusal = std::optional<CoreErrorKind>;

task::Task<void> check_core_load_task(WeakView weak, Snapshot bytes, SecretString password) {
  auto job = task::run_job<Refusal>([bytes, password]() -> task::JobResult<Refusal> {
    const Status loaded = doc::check_loadable(bytes, password);
    return loaded ? Refusal{} : Refusal{loaded.error().kind};
  });
  task::JobResult<Refusal> refusal = co_await std::move(job);
  ViewPtr view = view_from(weak);
  // A job that gave no answer leaves the document as changeable as it looks;
  // a change would then report the core's own failure.
  if (!view || !refusal || !*refusal) co_return;
  // Only the content that was checked: anything newer came from the core.
  if (history::current_bytes(view->history) != bytes) co_return;
  refuse_changes(view, **refusal);
}

// Which pages of the new content keep what was drawn and read of them: the
// unchanged ones that are there in both contents with the same size. Empty
// when none.
std::vector<bool> kept_pages(const DocumentView& v, const UnchangedPages& unchanged,
                             const std::vector<layout::PageSize>& sizes) {
  std::vector<bool> kept;
  if (unchanged.empty() || v.canvas == nullptr) return kept;
  const std::vector<layout::PageSize>& before = canvas::state(v.canvas).page_sizes;
  for (const std::uint32_t page : unchanged) {
    if (page >= sizes.size() || page >= before.size() || !(sizes[page] == before[page])) continue;
    if (kept.empty()) kept.resize(sizes.size());
    kept[page] = true;
  }
  return kept;
}

}  // namespace

DocumentView::~DocumentView() {
  drop_thumbnail_jobs(*this);
  if (actions != nullptr) g_object_unref(actions);
}

ViewPtr view_from(const WeakView& weak) {
  ViewPtr v = weak.lock();
  if (!v || v->shut_down) return nullptr;
  return v;
}

ViewPtr lock_owner(const WeakView& weak) {
  return view_from(weak);
}

void show_toast(const DocumentView& view, std::string_view text) {
  if (text.empty() || view.toasts == nullptr) return;
  if (const auto& seen = context::context().seams.toast_shown) seen(text);
  adw_toast_overlay_add_toast(ADW_TOAST_OVERLAY(view.toasts),
                              adw_toast_new(ui::escape_markup(text).c_str()));
}

void after_load(const ViewPtr& view, const UnchangedPages& unchanged,
                std::optional<std::uint32_t> show) {
  DocumentView& v = *view;
  // 1. What the load gave.
  std::vector<layout::PageSize> sizes = v.opened.page_sizes;
  const std::vector<engine::OutlineItem> outline = v.opened.outline;
  const std::vector<bool> kept = kept_pages(v, unchanged, sizes);
  const auto is_kept = [&kept](std::uint32_t page) { return page < kept.size() && kept[page]; };
  // 2. Page text and links of the old content.
  std::erase_if(v.page_texts, [&](const auto& entry) { return !is_kept(entry.first); });
  std::erase_if(v.page_links, [&](const auto& entry) { return !is_kept(entry.first); });
  v.pending_page_requests.clear();
  v.text_selection.reset();
  // 3. and 4. The canvas: renders in flight cancelled, caches emptied, render
  // epoch advanced, the new pages laid out.
  if (v.canvas != nullptr) {
    canvas::reset_for_load(v.canvas, v.engine, v.id, std::move(sizes),
                           kept.empty() ? std::function<bool(std::uint32_t)>() : is_kept);
    // The renders of the pages in view start while the rest is refreshed.
    if (show) {
      canvas::scroll_to_page(v.canvas, *show);
      canvas::request_visible(v.canvas);
    }
  }
  // 5. Thumbnails.
  drop_thumbnail_jobs(v);
  std::erase_if(v.thumbnails, [&](const auto& entry) { return !is_kept(entry.first); });
  ++v.content_epoch;
  // 6. One rail row per page.
  fill_rail(view);
  // 7. The outline.
  fill_outline(view, outline);
  // 8. The search, run again on the new content.
  if (!v.search.query.empty()) start_search(view, v.search.query);
  // 9. and 10. Generations; no annotation stays selected, and the old lists
  // are emptied so nothing acts on the old content's indices.
  ++v.edit_generation;
  annot::begin_load(v.annotation_mode);
  // 11. The annotation and field lists of the new content.
  task::spawn(annot::load_annotations(view, history::current_bytes(v.history),
                                      v.annotation_mode.list_generation));
  // 12. Page status.
  refresh_page_status(view);
  // 13. Hooks.
  run_refresh_hooks(v.load_hooks);
  run_refresh_hooks(v.selection_hooks);
}

void shutdown(const ViewPtr& view) {
  DocumentView& v = *view;
  if (v.shut_down) return;
  v.shut_down = true;
  if (v.search.running) {
    v.search.running->cancel();
    v.search.running.reset();
  }
  drop_thumbnail_jobs(v);
  engine::close_document(v.engine, v.id);
  v.load_hooks.clear();
  v.selection_hooks.clear();
  // The panel leaves its slot; the slot stays so the flap keeps a width.
  if (v.split_view != nullptr) {
    if (GtkWidget* slot = adw_flap_get_flap(ADW_FLAP(v.split_view)); ADW_IS_BIN(slot)) {
      adw_bin_set_child(ADW_BIN(slot), nullptr);
    }
  }
  v.tools_panel.reset();
  v.changed_listener = nullptr;
}

Snapshot current_snapshot(const DocumentView& view) {
  return history::current_bytes(view.history);
}

bool protected_without_prompt(const DocumentView& view) {
  const Snapshot current = history::current_bytes(view.history);
  return !view.password && current && tools::may_be_protected(*current);
}

std::uint32_t page_count(const DocumentView& view) {
  return view.opened.page_count;
}

void check_core_load(const ViewPtr& view) {
  task::spawn(check_core_load_task(view, history::current_bytes(view->history),
                                   view->password.value_or(SecretString())));
}

bool editable(const DocumentView& view) {
  return !view.core_refusal.has_value();
}

std::optional<std::filesystem::path> document_dir(const DocumentView& view) {
  return folder_of(view.path);
}

std::string base_name(const DocumentView& view) {
  return name_without_pdf_extension(view.display_name);
}

void add_load_hook(DocumentView& view, RefreshHook hook) {
  view.load_hooks.push_back(std::move(hook));
}

void add_selection_hook(DocumentView& view, RefreshHook hook) {
  view.selection_hooks.push_back(std::move(hook));
}

NewTabOpener new_tab_opener(const DocumentView& view) {
  if (view.new_tab_service) return view.new_tab_service(view);
  return [](ViewPtr, Bytes) -> task::Task<bool> { co_return false; };
}

void show_tool(const ViewPtr& view, const std::string& tool_id) {
  if (view->tools_toggle != nullptr) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view->tools_toggle), TRUE);
  }
  if (view->show_tool_hook) view->show_tool_hook(view, tool_id);
}

}  // namespace zv::document
