// Annotation mode and annotation edits: the annotate toggle, tool and colour,
// selecting, moving and deleting annotations, and the edits run like a tool.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "zvapp/document/view.h"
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

}  // namespace zv::annot
