// Annotation mode and annotation edits: the annotate toggle, tool and colour,
// selecting, moving and deleting annotations, and the edits run like a tool.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zvapp/document/changing_run.h"
#include "zvapp/document/view.h"
#include "zvcore/annotate.h"
#include "zvcore/forms.h"
#include "zvlogic/task.h"

namespace zv::annot {

void on_annotate_toggled(const document::ViewPtr& view, bool active);
void on_tool_toggled(const document::ViewPtr& view, std::uint8_t tool, bool active);
void on_colour_toggled(const document::ViewPtr& view, std::uint8_t colour, bool active);
// The canvas's capture-phase keys; true when handled.
bool on_canvas_key_pressed(const document::ViewPtr& view, guint keyval, GdkModifierType state);
// Reads the annotation and field lists of the content on a worker; dropped
// when another load happened meanwhile.
task::Task<void> load_annotations(document::WeakView view, Snapshot bytes,
                                  std::uint64_t generation);
// Both lists of one content; a list that could not be read is empty.
std::pair<std::vector<annotate::AnnotationInfo>, std::vector<forms::FormFieldInfo>>
load_page_objects_job(const Snapshot& bytes);

// Sends one batch of edits on its way; returns at once. The toast comes
// translated and is shown once the new content is loaded; `keep_selected`
// (a moved annotation) is selected again in it.
void submit_edits(const document::ViewPtr& view, std::vector<annotate::AnnotEdit> edits,
                  std::string toast, std::optional<SelectedRef> keep_selected = std::nullopt);
task::Task<void> run_edits(document::ViewPtr view, std::vector<annotate::AnnotEdit> edits,
                           std::string toast, std::optional<SelectedRef> keep_selected);
// The worker's answer of an edit run: the new bytes with the toast to show,
// or the core's error. The run is the document's changing run, reported by
// toast.
document::ChangeResult apply_annotation_edits_job(const Snapshot& input,
                                                  const std::vector<annotate::AnnotEdit>& edits,
                                                  const std::string& toast);

// Turns the text selection into markup of kind 0..2; the selection is used up.
void markup_selection(const document::ViewPtr& view, std::uint8_t kind);
// Asks for the text of a new note or free text at a page point.
task::Task<void> new_text_dialog(document::ViewPtr view, std::uint8_t tool,
                                 canvas::PagePoint point);
// Asks for a new text of a note or free text.
task::Task<void> edit_text_dialog(document::ViewPtr view, Retext target);

// No annotation selected any more: the frame goes from the canvas.
void clear_selection_frame(const document::DocumentView& view);
// The canvas draws its overlays again.
void redraw(const document::DocumentView& view);

}  // namespace zv::annot
