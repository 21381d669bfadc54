/*
 * Applies annotation mode to a document tab and turns user actions into edits of its PDF content.
 * Toolbar, key and dialog handlers change `annotation_mode` on the view or build `AnnotEdit`
 * batches, which go through `submit_edits` and `run_edits` to a worker job that yields new bytes.
 * `load_annotations` works the other way: it reads the lists of one content on a worker and puts
 * them, with outlines and the selection frame, on the view. The canvas overlays are shared state,
 * so changes to them end in `redraw`.
 */
#include "zvapp/document/annotations.h"

#include <memory>
#include <utility>

#include "zvapp/context/context.h"
#include "zvapp/dialogs/text_prompt.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/changing_run.h"
#include "zvapp/document/pointer.h"
#include "zvapp/document/reload.h"
#include "zvlogic/i18n.h"
#include "zvlogic/job.h"

namespace zv::annot {
namespace {

using document::ViewPtr;

// The toggle button itself is the record of reading mode; before the button is built the answer is
// no.
bool reading_mode(const document::DocumentView& v) {
  return v.reading_toggle != nullptr &&
         gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v.reading_toggle));
}

// The frame around the listed annotation that is selected again.
void frame_selected(const document::DocumentView& v, std::optional<std::size_t> index) {
  // The index is used as it is, so it must come from the list now held in `annotation_mode`, not
  // from an earlier one.
  if (!index || v.canvas == nullptr) return;
  const annotate::AnnotationInfo& a = v.annotation_mode.annotations[*index];
  // Listed pages count from 1 and the overlay's from 0: page 3 is framed as 2, and page 0 has no
  // counterpart.
  if (a.page == 0) return;
  canvas::state(v.canvas).overlays.selected_annotation =
      canvas::SelectedAnnotation{{a.x, a.y, a.width, a.height}, a.page - 1, 0, 0};
  redraw(v);
}

}  // namespace

void redraw(const document::DocumentView& view) {
  if (view.canvas != nullptr) gtk_widget_queue_draw(view.canvas);
}

// Removes just the drawn frame. The selection inside `annotation_mode` is separate, so callers
// deselect there first.
void clear_selection_frame(const document::DocumentView& view) {
  if (view.canvas == nullptr) return;
  canvas::state(view.canvas).overlays.selected_annotation.reset();
  redraw(view);
}

void on_annotate_toggled(const ViewPtr& view, bool active) {
  document::DocumentView& v = *view;
  // A document that cannot be changed is not annotated; the toggle goes back.
  if (active && !document::editable(v)) {
    // Releasing the toggle emits "toggled" again, so this handler runs nested with `active` false
    // and does the switching off. The outer call must therefore stop here.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.annotate_toggle), FALSE);
    return;
  }
  set_active(v.annotation_mode, active);
  // The two modes exclude each other; the reading toggle's own handler
  // leaves reading mode.
  if (active && reading_mode(v)) {
    // The reading handler runs inside this call, at a point where annotation mode is already set.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.reading_toggle), FALSE);
  }
  if (v.annot_revealer != nullptr) {
    gtk_revealer_set_reveal_child(GTK_REVEALER(v.annot_revealer), active);
  }
  if (v.canvas != nullptr) {
    // Cleared on entering as well as on leaving, so neither a frame nor a half-drawn ink stroke
    // carries over.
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
  // With text already selected, picking a markup tool marks that text at once. The tool number
  // doubles as the markup kind.
  if (is_markup_tool(tool) && v.text_selection) markup_selection(view, tool);
  update_cursor(view, std::nullopt);
}

void on_colour_toggled(const ViewPtr& view, std::uint8_t colour, bool active) {
  // The colour is stored for later edits; annotations already in the document keep theirs.
  if (active) view->annotation_mode.colour = colour;
}

// `canvas_key` decides what a key means and this function carries out the parts of its answer,
// which may come together.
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

// The two lists are read independently, so a failure in one leaves the other usable. Without bytes
// both stay empty.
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
  if (const auto& hold = context::context().seams.before_list_read) {
    auto waiting = hold();
    co_await std::move(waiting);
  }
  // The job owns its snapshot, so the bytes outlast the view if the tab goes away during the read.
  auto job = task::run_job<Lists>([bytes = std::move(bytes)]() -> task::JobResult<Lists> {
    return load_page_objects_job(bytes);
  });
  task::JobResult<Lists> lists = co_await std::move(job);
  // Locked only after the waiting, so a pending read does not keep a closed tab alive. If the job
  // fails, the lists of before remain.
  ViewPtr view = weak.lock();
  if (!view || view->shut_down || !lists) co_return;
  document::DocumentView& v = *view;
  // Must come before `accept_lists`, which is handed the field list by move.
  auto outlines = field_outlines(lists->second);
  if (!accept_lists(v.annotation_mode, generation, std::move(lists->first),
                    std::move(lists->second))) {
    co_return;
  }
  // Asked for after the new lists are in, because the index points into them. The old frame is
  // reset below before the new one is set.
  const std::optional<std::size_t> reselected = take_reselect(v.annotation_mode);
  if (v.canvas != nullptr) {
    auto& overlays = canvas::state(v.canvas).overlays;
    overlays.field_outlines = std::move(outlines);
    overlays.selected_annotation.reset();
    redraw(v);
  }
  frame_selected(v, reselected);
  if (const auto& accepted = context::context().seams.lists_accepted) accepted();
}

void submit_edits(const ViewPtr& view, std::vector<annotate::AnnotEdit> edits, std::string toast,
                  std::optional<SelectedRef> keep_selected) {
  task::spawn(run_edits(view, std::move(edits), std::move(toast), keep_selected));
}

document::ChangeResult apply_annotation_edits_job(const Snapshot& input,
                                                  const std::vector<annotate::AnnotEdit>& edits,
                                                  const std::string& toast) {
  auto out = annotate::apply_edits(*input, edits);
  if (!out) return std::unexpected(std::move(out.error()));
  return document::ChangeOutput{.bytes = std::move(*out), .message = toast, .password = {}};
}

// The view and edits are taken by value because a coroutine can outlive its caller's arguments.
task::Task<void> run_edits(ViewPtr view, std::vector<annotate::AnnotEdit> edits, std::string toast,
                           std::optional<SelectedRef> keep_selected) {
  document::ChangeReporter reporter = document::toast_reporter(view);
  if (keep_selected) {
    // Once the edit is in, the annotation is selected again, so the hint
    // shown when it was picked up (drag or press Delete) still holds.
    document::WeakView weak = view;
    // The original report function moves into the wrapper that replaces it. The text is passed on
    // for every tone; selecting again happens on success alone.
    reporter.report = [weak, ref = *keep_selected, toast = std::move(reporter.report)](
                          std::string_view text, document::ChangeTone tone) {
      if (tone == document::ChangeTone::Success) {
        if (ViewPtr v = document::view_from(weak)) {
          frame_selected(*v, select_again(v->annotation_mode, ref));
        }
      }
      toast(text, tone);
    };
  }
  auto run = document::run_change(
      std::move(view),
      [edits = std::move(edits), toast = std::move(toast)](const Snapshot& input,
                                                           const task::CancelFlag&) {
        return apply_annotation_edits_job(input, edits, toast);
      },
      std::move(reporter));
  // The run spoke by toast; how it ended is not needed here.
  (void)co_await std::move(run);
}

void markup_selection(const ViewPtr& view, std::uint8_t kind) {
  document::DocumentView& v = *view;
  if (v.canvas == nullptr) return;
  auto& highlights = canvas::state(v.canvas).overlays.selection_highlights;
  // Built before the clearing below, since `highlights` refers to the overlay's own list.
  std::vector<annotate::AnnotEdit> edits = markup_edits(highlights, kind, v.annotation_mode.colour);
  // The selection is used up even when nothing in it can be marked.
  v.text_selection.reset();
  highlights.clear();
  redraw(v);
  if (edits.empty()) return;
  submit_edits(view, std::move(edits), std::string(i18n::tr(tool_info(kind).toast_key)));
}

task::Task<void> new_text_dialog(ViewPtr view, std::uint8_t tool, canvas::PagePoint point) {
  // Read before the dialog opens, so choosing another swatch meanwhile does not change this
  // annotation.
  const std::uint8_t colour = view->annotation_mode.colour;
  const DialogTexts texts = annot::new_text_dialog_texts(tool);
  auto asking = dialogs::edit_text(view->root, std::string(i18n::tr(texts.heading_key)),
                                   std::string(i18n::tr(texts.placeholder_key)), "");
  std::optional<std::string> text = co_await std::move(asking);
  // Holding the view keeps its memory, not its tab: it may have been shut down while the dialog
  // was open.
  if (!text || view->shut_down) co_return;
  auto edit = new_text_edit(tool, point, std::move(*text), colour);
  if (!edit) co_return;
  std::vector<annotate::AnnotEdit> edits{std::move(*edit)};
  submit_edits(view, std::move(edits), std::string(i18n::tr(tool_info(tool).toast_key)));
}

// The dialog starts with the present contents, or empty when there are none. When `retext_edit`
// yields no edit, no run starts.
task::Task<void> edit_text_dialog(ViewPtr view, Retext target) {
  const DialogTexts texts = annot::edit_text_dialog_texts(target.kind);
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
