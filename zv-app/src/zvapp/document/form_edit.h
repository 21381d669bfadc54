// Form field editing on the canvas: checkboxes and radio buttons switched by
// a click, choice lists and text editors in popovers under the widget, and
// the value written by the core's form fill on a worker.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

#include "zvapp/document/annotations.h"
#include "zvapp/document/view.h"
#include "zvcore/forms.h"

namespace zv::annot {

// The editors of a click on widget `widget` of an editable field; each works
// on its own copy of the field.
void text_field_popover(const document::ViewPtr& view, const forms::FormFieldInfo& field,
                        std::size_t widget);
void choice_popover(const document::ViewPtr& view, const forms::FormFieldInfo& field,
                    std::size_t widget);
void toggle_field(const document::ViewPtr& view, const forms::FormFieldInfo& field,
                  std::size_t widget);

// Writes one value; returns at once.
void submit_field_values(const document::ViewPtr& view, std::string name, std::string value);
task::Task<void> run_field_fill(document::ViewPtr view, forms::FieldFill fill);
document::ChangeResult fill_form_fields_job(const Snapshot& input, const forms::FieldFill& fill);

// The popovers' handlers.
void on_choice_row_activated(GtkListBox* list, GtkListBoxRow* row, gpointer data);
void on_text_field_activate(GtkEntry* entry, gpointer data);
void on_text_field_accept(GtkButton* button, gpointer data);

}  // namespace zv::annot
