#include "zvapp/document/annotations.h"

#include <memory>
#include <utility>

#include "zvapp/dialogs/text_prompt.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/pointer.h"
#include "zvapp/document/reload.h"
#include "zvapp/files/job.h"
#include "zvapp/tools_panel/error_text.h"
#include "zvlogic/i18n.h"

namespace zv::annot {
namespace {

using document::ViewPtr;

// A point where a task may be told to wait; open unless a test holds it.
struct Gate {
  bool held = false;
  std::vector<task::Sender<bool>> waiting;

  void set(bool hold) {
    held = hold;
    if (hold) return;
    for (auto& s : std::exchange(waiting, {})) s.send(true);
  }
};

Gate& list_gate() {
  static Gate gate;
  return gate;
}
Gate& change_gate() {
  static Gate gate;
  return gate;
}
std::uint64_t g_changes_started = 0;
std::uint64_t g_lists_accepted = 0;

task::Task<void> pass(Gate& gate) {
  if (!gate.held) co_return;
  auto [tx, rx] = task::channel<bool>();
  gate.waiting.push_back(std::move(tx));
  std::optional<bool> opened = co_await std::move(rx);
  (void)opened;
}

bool reading_mode(const document::DocumentView& v) {
  return v.reading_toggle != nullptr &&
         gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v.reading_toggle));
}

}  // namespace

namespace seam {
void hold_list_reads(bool held) {
  list_gate().set(held);
}
void hold_change_results(bool held) {
  change_gate().set(held);
}
std::uint64_t changes_started() {
  return g_changes_started;
}
std::uint64_t lists_accepted() {
  return g_lists_accepted;
}
}  // namespace seam

void redraw(const document::DocumentView& view) {
  if (view.canvas != nullptr) gtk_widget_queue_draw(view.canvas);
}

void clear_selection_frame(const document::DocumentView& view) {
  if (view.canvas == nullptr) return;
  canvas::state(view.canvas).overlays.selected_annotation.reset();
  redraw(view);
}

void on_annotate_toggled(const ViewPtr& view, bool active) {
  document::DocumentView& v = *view;
  set_active(v.annotation_mode, active);
  // The two modes exclude each other; the reading toggle's own handler
  // leaves reading mode.
  if (active && reading_mode(v)) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.reading_toggle), FALSE);
  }
  if (v.annot_revealer != nullptr) {
    gtk_revealer_set_reveal_child(GTK_REVEALER(v.annot_revealer), active);
  }
  if (v.canvas != nullptr) {
    auto& overlays = canvas::state(v.canvas).overlays;
    overlays.selected_annotation.reset();
    overlays.ink_preview.reset();
    redraw(v);
  }
  update_cursor(view, std::nullopt);
}

void on_tool_toggled(const ViewPtr& view, std::uint8_t tool, bool active) {
  // The other button of the group going inactive is not a choice.
  if (!active) return;
  document::DocumentView& v = *view;
  v.annotation_mode.tool = tool;
  if (deselect(v.annotation_mode)) clear_selection_frame(v);
  if (is_markup_tool(tool) && v.text_selection) markup_selection(view, tool);
  update_cursor(view, std::nullopt);
}

void on_colour_toggled(const ViewPtr& view, std::uint8_t colour, bool active) {
  if (active) view->annotation_mode.colour = colour;
}

bool on_canvas_key_pressed(const ViewPtr& view, guint keyval, GdkModifierType) {
  document::DocumentView& v = *view;
  KeyOutcome out = canvas_key(v.annotation_mode, keyval, reading_mode(v));
  if (out.leave_reading) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.reading_toggle), FALSE);
  }
  if (out.deselected) clear_selection_frame(v);
  if (out.edit) {
    std::vector<annotate::AnnotEdit> edits{std::move(*out.edit)};
    submit_edits(view, std::move(edits), std::string(i18n::tr("Anotación eliminada.")));
  }
  return out.handled;
}

std::pair<std::vector<annotate::AnnotationInfo>, std::vector<forms::FormFieldInfo>>
load_page_objects_job(const Snapshot& bytes) {
  std::pair<std::vector<annotate::AnnotationInfo>, std::vector<forms::FormFieldInfo>> out;
  if (!bytes) return out;
  if (auto listed = annotate::list_annotations(*bytes)) out.first = std::move(*listed);
  if (auto listed = forms::list_fields(*bytes)) out.second = std::move(*listed);
  return out;
}

task::Task<void> load_annotations(document::WeakView weak, Snapshot bytes,
                                  std::uint64_t generation) {
  using Lists = std::pair<std::vector<annotate::AnnotationInfo>, std::vector<forms::FormFieldInfo>>;
  auto waiting = pass(list_gate());
  co_await std::move(waiting);
  auto job = files::run_job<Lists>([bytes = std::move(bytes)]() -> files::JobResult<Lists> {
    return load_page_objects_job(bytes);
  });
  files::JobResult<Lists> lists = co_await std::move(job);
  ViewPtr view = weak.lock();
  if (!view || view->shut_down || !lists) co_return;
  document::DocumentView& v = *view;
  auto outlines = field_outlines(lists->second);
  if (!accept_lists(v.annotation_mode, generation, std::move(lists->first),
                    std::move(lists->second))) {
    co_return;
  }
  ++g_lists_accepted;
  if (v.canvas != nullptr) {
    auto& overlays = canvas::state(v.canvas).overlays;
    overlays.field_outlines = std::move(outlines);
    overlays.selected_annotation.reset();
    redraw(v);
  }
}

void submit_edits(const ViewPtr& view, std::vector<annotate::AnnotEdit> edits, std::string toast) {
  task::spawn(run_edits(view, std::move(edits), std::move(toast)));
}

ChangeResult apply_annotation_edits_job(const Snapshot& input,
                                        const std::vector<annotate::AnnotEdit>& edits,
                                        const std::string& toast) {
  auto out = annotate::apply_edits(*input, edits);
  if (!out) return std::unexpected(std::move(out.error()));
  return std::pair{std::move(*out), toast};
}

task::Task<void> run_edits(ViewPtr view, std::vector<annotate::AnnotEdit> edits,
                           std::string toast) {
  auto run = run_change(
      std::move(view), [edits = std::move(edits), toast = std::move(toast)](const Snapshot& input) {
        return apply_annotation_edits_job(input, edits, toast);
      });
  co_await std::move(run);
}

task::Task<void> run_change(ViewPtr view, ChangeJob job) {
  // One changing run per document; a second one is dropped without a word.
  if (view->tool_running || view->shut_down) co_return;
  auto asking = document::apply_input(view);
  std::optional<Snapshot> input = co_await std::move(asking);
  if (!input || !*input || view->shut_down || view->tool_running) co_return;
  const std::uint64_t generation = view->edit_generation;
  view->tool_running = true;
  ++g_changes_started;
  auto working = files::run_job<ChangeResult>(
      [job = std::move(job), input = *input]() -> files::JobResult<ChangeResult> {
        return job(input);
      });
  files::JobResult<ChangeResult> result = co_await std::move(working);
  auto held = pass(change_gate());
  co_await std::move(held);
  view->tool_running = false;
  if (view->shut_down) co_return;
  const bool failed = result && !result->has_value();
  switch (run_verdict(result.has_value(), generation, view->edit_generation, failed)) {
    case RunVerdict::NoResult:
      show_toast(*view, i18n::tr("engine.error.parse"));
      co_return;
    case RunVerdict::Stale:
      show_toast(*view, i18n::tr("doc.staleResult"));
      co_return;
    case RunVerdict::Failed:
      show_toast(*view, tools_panel::engine_error_text((*result).error().kind));
      co_return;
    case RunVerdict::Reload:
      break;
  }
  auto [bytes, toast] = std::move(**result);
  auto reloading =
      document::reload_with(view, std::make_shared<const Bytes>(std::move(bytes)), view->password);
  const bool reloaded = co_await std::move(reloading);
  if (view->shut_down) co_return;
  if (reloaded) {
    show_toast(*view, toast);
  } else {
    show_toast(*view, i18n::tr("No se pudo recargar el documento tras aplicar el cambio."));
  }
}

void markup_selection(const ViewPtr& view, std::uint8_t kind) {
  document::DocumentView& v = *view;
  if (v.canvas == nullptr) return;
  auto& highlights = canvas::state(v.canvas).overlays.selection_highlights;
  std::vector<annotate::AnnotEdit> edits = markup_edits(highlights, kind, v.annotation_mode.colour);
  // The selection is used up even when nothing in it can be marked.
  v.text_selection.reset();
  highlights.clear();
  redraw(v);
  if (edits.empty()) return;
  submit_edits(view, std::move(edits), std::string(i18n::tr(tool_info(kind).toast_key)));
}

task::Task<void> new_text_dialog(ViewPtr view, std::uint8_t tool, canvas::PagePoint point) {
  const std::uint8_t colour = view->annotation_mode.colour;
  const DialogTexts texts = annot::new_text_dialog(tool);
  auto asking = dialogs::edit_text(view->root, std::string(i18n::tr(texts.heading_key)),
                                   std::string(i18n::tr(texts.placeholder_key)), "");
  std::optional<std::string> text = co_await std::move(asking);
  if (!text || view->shut_down) co_return;
  auto edit = new_text_edit(tool, point, std::move(*text), colour);
  if (!edit) co_return;
  std::vector<annotate::AnnotEdit> edits{std::move(*edit)};
  submit_edits(view, std::move(edits), std::string(i18n::tr(tool_info(tool).toast_key)));
}

task::Task<void> edit_text_dialog(ViewPtr view, Retext target) {
  const DialogTexts texts = annot::edit_text_dialog(target.kind);
  auto asking = dialogs::edit_text(view->root, std::string(i18n::tr(texts.heading_key)),
                                   std::string(i18n::tr(texts.placeholder_key)),
                                   target.contents.value_or(""));
  std::optional<std::string> text = co_await std::move(asking);
  if (!text || view->shut_down) co_return;
  auto edit = retext_edit(target, std::move(*text));
  if (!edit) co_return;
  std::vector<annotate::AnnotEdit> edits{std::move(*edit)};
  submit_edits(view, std::move(edits), std::string(i18n::tr("Anotación editada.")));
}

}  // namespace zv::annot
