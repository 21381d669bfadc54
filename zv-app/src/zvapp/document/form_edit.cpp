/*
 * Changes form field values from clicks on the canvas. A toggle works out its new value at once,
 * while choice lists and text editors open in a popover under the widget and wait for a row, Enter
 * or the accept button. An EditorData attached to the popover carries the field's opening state to
 * the signal handlers, which compare the input with it and pass a changed value through finish.
 * Values from both paths reach submit_field_values, which starts a detached task around
 * run_change, so the write happens on a worker and comes back as a reload.
 */
#include "zvapp/document/form_edit.h"

#include <adwaita.h>

#include <optional>
#include <utility>
#include <vector>

#include "zvapp/document/canvas.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/i18n.h"

namespace zv::annot {
namespace {

using document::DocumentView;
using document::ViewPtr;

// What a popover's handlers hold: the field as it was when the popover
// opened, so a reload meanwhile changes nothing they compare against.
struct EditorData {
  // Weak, so a popover left open does not keep a closed tab alive; finish has to lock it before
  // use.
  document::WeakView view;
  std::string name;
  std::string value_at_open;
  // Filled by choice_popover alone, in the order of the rows, since a row's index is looked up
  // here.
  std::vector<forms::FieldOption> options;
  GtkWidget* popover = nullptr;  // owned by the canvas while it lives
  GtkWidget* editor = nullptr;   // the entry or text view
};

EditorData* data_of(gpointer p) {
  return static_cast<EditorData*>(p);
}

// Closed popovers leave the canvas on a later idle, never from inside their
// own signal.
void remove_when_closed(GtkPopover* popover, gpointer) {
  // The idle takes its own reference, so the popover is still a valid object when the callback
  // runs, even if the canvas has let go of it meanwhile.
  g_idle_add_full(
      200,
      [](gpointer p) -> gboolean {
        auto* w = static_cast<GtkWidget*>(p);
        // The canvas may have dropped the popover already. Otherwise unparenting releases the
        // canvas's reference, and the unref below gives back the idle's; the EditorData goes when
        // the last reference does.
        if (gtk_widget_get_parent(w) != nullptr) gtk_widget_unparent(w);
        g_object_unref(w);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(popover), nullptr);
}

void set_label(GtkWidget* w, const forms::FormFieldInfo& field) {
  const std::string label(short_field_name(field.name));
  ui::set_accessible_label(w, label);
}

// Where widget `widget` of the field sits on the canvas; none when its page
// is not laid out.
std::optional<GdkRectangle> widget_area(const DocumentView& v, const forms::FormFieldInfo& field,
                                        std::size_t widget) {
  // Callers index field.widgets with the same number afterwards and rely on this range check
  // having passed.
  if (v.canvas == nullptr || widget >= field.widgets.size()) return std::nullopt;
  const forms::FieldWidget& w = field.widgets[widget];
  // Fields count pages from 1 and use 0 for no page, while the canvas counts from 0: page 3 is
  // asked for as index 2.
  if (w.page == 0) return std::nullopt;
  const auto r = canvas::widget_rect_on(v.canvas, w.page - 1, {w.x, w.y, w.width, w.height});
  if (!r) return std::nullopt;
  const canvas::IntRect a =
      popover_anchor(*r, gtk_widget_get_width(v.canvas), gtk_widget_get_height(v.canvas));
  return GdkRectangle{a.x, a.y, a.width, a.height};
}

// The caller fills in the editor, and the options for a choice, then hands the pointer to pop_up.
// Until then nothing owns it, so an early return between the two would leak it.
EditorData* new_editor_data(const ViewPtr& view, const forms::FormFieldInfo& field) {
  auto* d = new EditorData;
  d->view = view;
  d->name = field.name;
  d->value_at_open = field.value;
  return d;
}

// Pops the child up under the widget; the popover owns the data.
void pop_up(const DocumentView& v, GtkWidget* child, EditorData* data, const GdkRectangle& area) {
  GtkWidget* popover = gtk_popover_new();
  data->popover = popover;
  // From here the data is deleted together with the popover, which keeps the raw pointer given to
  // the signal handlers valid for as long as their widgets can emit.
  g_object_set_data_full(G_OBJECT(popover), "zv-field-editor", data,
                         [](gpointer p) { delete data_of(p); });
  gtk_popover_set_child(GTK_POPOVER(popover), child);
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
  // With the canvas as parent, the pointing rectangle is read in canvas coordinates, the ones
  // widget_area gives. The popover needs its parent before it can pop up.
  gtk_widget_set_parent(popover, v.canvas);
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &area);
  g_signal_connect(popover, "closed", G_CALLBACK(remove_when_closed), nullptr);
  gtk_popover_popup(GTK_POPOVER(popover));
}

// Pops the editor down and writes the value when it differs from the one at
// opening.
void finish(EditorData* d, std::optional<std::string> value) {
  // Popping down only queues the popover's removal for a later idle, so d can still be read below.
  gtk_popover_popdown(GTK_POPOVER(d->popover));
  ViewPtr view = d->view.lock();
  // No value means nothing changed, and a tab closed while the popover was open has nothing left
  // to write to; in both cases the popover just closes.
  if (!view || view->shut_down || !value) return;
  submit_field_values(view, d->name, std::move(*value));
}

}  // namespace

// Needs no popover and no EditorData: the new value follows from the field and the clicked widget.
// When toggle_fill gives none, nothing is written.
void toggle_field(const ViewPtr& view, const forms::FormFieldInfo& field, std::size_t widget) {
  if (auto value = toggle_fill(field, widget)) submit_field_values(view, field.name, *value);
}

// Builds one row per option in the document's order, so a row index is also an index into the
// copied options. Does nothing when the widget has no place on the canvas.
void choice_popover(const ViewPtr& view, const forms::FormFieldInfo& field, std::size_t widget) {
  const DocumentView& v = *view;
  const auto area = widget_area(v, field, widget);
  if (!area) return;
  GtkWidget* list = gtk_list_box_new();
  gtk_widget_add_css_class(list, "boxed-list");
  set_label(list, field);
  for (const forms::FieldOption& option : field.options) {
    GtkWidget* row = adw_action_row_new();
    // Option texts come from the document: never markup.
    adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), option.display.c_str());
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), TRUE);
    // The field stores the export value, not the shown text: with a value of "1", the option
    // displayed as "Yes" and exported as "1" gets the tick.
    if (option.export_value == field.value) {
      adw_action_row_add_suffix(ADW_ACTION_ROW(row),
                                gtk_image_new_from_icon_name("object-select-symbolic"));
    }
    gtk_list_box_append(GTK_LIST_BOX(list), row);
  }
  gtk_widget_set_size_request(
      list, editor_width(field.widgets[widget].width, kChoicePopoverMinWidth), -1);
  GtkWidget* scroller = gtk_scrolled_window_new();
  // The list never scrolls sideways; its natural width sets the popover's instead. Its height
  // grows with the rows up to the limit below: 200 pixels of rows show in full, 500 scroll within
  // 320.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 320);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
  EditorData* data = new_editor_data(view, field);
  data->options = field.options;
  data->editor = list;
  g_signal_connect(list, "row-activated", G_CALLBACK(on_choice_row_activated), data);
  pop_up(v, scroller, data, *area);
}

// Offers a text view with an accept button for multiline fields, where Enter has to insert a line
// break, and a plain entry committed by Enter for the others. Both start from the field's current
// value.
void text_field_popover(const ViewPtr& view, const forms::FormFieldInfo& field,
                        std::size_t widget) {
  const DocumentView& v = *view;
  const auto area = widget_area(v, field, widget);
  if (!area) return;
  const std::int32_t width = editor_width(field.widgets[widget].width, kTextEditorMinWidth);
  EditorData* data = new_editor_data(view, field);
  if (field.multiline) {
    GtkWidget* text = gtk_text_view_new();
    // Tab then moves the focus on to the accept button instead of typing a tab character.
    gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(text), FALSE);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), field.value.c_str(),
                             static_cast<int>(field.value.size()));
    set_label(text, field);
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scroller), width);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 100);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), text);
    const std::string ok(i18n::tr("Aceptar"));
    GtkWidget* accept = gtk_button_new_with_label(ok.c_str());
    gtk_widget_add_css_class(accept, "suggested-action");
    gtk_widget_set_halign(accept, GTK_ALIGN_END);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_box_append(GTK_BOX(box), scroller);
    gtk_box_append(GTK_BOX(box), accept);
    data->editor = text;
    g_signal_connect(accept, "clicked", G_CALLBACK(on_text_field_accept), data);
    pop_up(v, box, data, *area);
    // Focus can be taken only once pop_up has put the editor into the canvas's widget tree.
    gtk_widget_grab_focus(text);
    return;
  }
  GtkWidget* entry = gtk_entry_new();
  // Without a limit from entry_max_length the entry keeps its default, which is unlimited.
  if (const auto max = entry_max_length(field.max_len)) {
    gtk_entry_set_max_length(GTK_ENTRY(entry), *max);
  }
  if (field.password) gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  gtk_editable_set_text(GTK_EDITABLE(entry), field.value.c_str());
  gtk_widget_set_size_request(entry, width, -1);
  set_label(entry, field);
  data->editor = entry;
  g_signal_connect(entry, "activate", G_CALLBACK(on_text_field_activate), data);
  pop_up(v, entry, data, *area);
  gtk_widget_grab_focus(entry);
}

void on_choice_row_activated(GtkListBox*, GtkListBoxRow* row, gpointer p) {
  EditorData* d = data_of(p);
  const int index = gtk_list_box_row_get_index(row);
  std::optional<std::string> value;
  // GTK gives -1 for a row that is in no list; the value then stays empty and finish only closes
  // the popover.
  if (index >= 0)
    value = choice_fill(d->options, static_cast<std::size_t>(index), d->value_at_open);
  finish(d, std::move(value));
}

void on_text_field_activate(GtkEntry* entry, gpointer p) {
  EditorData* d = data_of(p);
  finish(d, text_fill(gtk_editable_get_text(GTK_EDITABLE(entry)), d->value_at_open));
}

void on_text_field_accept(GtkButton*, gpointer p) {
  EditorData* d = data_of(p);
  // The signal comes from the button, so the text view has to be reached through the data.
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(d->editor));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  // GTK returns an allocated string that the caller must free, so it is copied first.
  std::string typed(text);
  g_free(text);
  finish(d, text_fill(std::move(typed), d->value_at_open));
}

// The task holds its own view pointer and runs on after this returns. If another changing run is
// under way by then, run_change ends silently and the value is not written.
void submit_field_values(const ViewPtr& view, std::string name, std::string value) {
  task::spawn(run_field_fill(view, forms::FieldFill{std::move(name), std::move(value)}));
}

// Runs on a worker thread, so it works on the input bytes alone and must not touch the view or any
// widget. An error goes back as the result and is reported by the run.
document::ChangeResult fill_form_fields_job(const Snapshot& input, const forms::FieldFill& fill) {
  const forms::FieldFill fills[] = {fill};
  auto out = forms::fill_fields(*input, fills);
  if (!out) return std::unexpected(std::move(out.error()));
  // A fill has no toast: the new appearance shows it.
  return document::ChangeOutput{.bytes = std::move(*out), .message = {}, .password = {}};
}

task::Task<void> run_field_fill(ViewPtr view, forms::FieldFill fill) {
  // Made before the call below moves the view away; the reporter itself keeps only a weak
  // reference.
  document::ChangeReporter reporter = document::toast_reporter(view);
  auto run = document::run_change(
      std::move(view),
      [fill = std::move(fill)](const Snapshot& input, const task::CancelFlag&) {
        return fill_form_fields_job(input, fill);
      },
      std::move(reporter));
  // The run spoke by toast; how it ended is not needed here.
  (void)co_await std::move(run);
}

}  // namespace zv::annot
