/*
 * Builds the GTK widgets of a tool page and ties them to the state they show. The apply button's
 * cells sit in one state shared by its copies: setters write there first, then update whichever
 * widgets still exist. Captions are filled once when built, then again from value signals or, for
 * the page scope, from a refresh hook that ends with its page. Report rows turn into widgets
 * through report_row_widget, whether they land in a report box or straight in a holder. Closures
 * reach pages and views through weak references, so a late signal or finished read has to check
 * that its target is still there.
 */
#include "zvapp/tools_panel/kit.h"

#include <string>
#include <utility>

#include "zvapp/ui/connect.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/tools/scope.h"
#include "zvlogic/view/tools/stamping.h"

namespace zv::tools_panel {
namespace {

// Gives null once the widget is gone. The pointer carries no reference, so use it at once and
// don't keep it across anything that may take the widget out of its tree.
GtkWidget* locked(const ui::WeakRef<GtkWidget>& weak) {
  // The widget is alive while its tree holds it; the reference taken here
  // goes with the temporary, the tree's stays.
  return weak.lock().get();
}

}  // namespace

GtkWidget* ApplyButton::button() const {
  return locked(state_->button);
}
GtkLabel* ApplyButton::label() const {
  GtkWidget* w = locked(state_->label);
  return w != nullptr ? GTK_LABEL(w) : nullptr;
}
GtkSpinner* ApplyButton::spinner() const {
  GtkWidget* w = locked(state_->spinner);
  return w != nullptr ? GTK_SPINNER(w) : nullptr;
}

// Const because only the shared state changes, not the handle: every copy of this button sees the
// new predicate.
void ApplyButton::set_can_apply(std::function<bool()> predicate) const {
  state_->can_apply = std::move(predicate);
  refresh_apply_sensitivity(*this);
}

// A widget that is already gone yields an empty reference, so the vector has three entries either
// way.
std::vector<ui::ObjectRef<GtkWidget>> ApplyButton::keep() const {
  return {state_->button.lock(), state_->label.lock(), state_->spinner.lock()};
}

// The result holds its widgets weakly, so the page has to put button() into its tree to keep them
// alive.
ApplyButton apply_button(std::string_view idle, std::string_view busy) {
  ApplyButton b;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  GtkWidget* spinner = gtk_spinner_new();
  gtk_widget_set_visible(spinner, FALSE);
  // A string_view need not end in a null byte, so it is copied into a string before GTK reads it;
  // GTK keeps its own copy of the text.
  GtkWidget* label = gtk_label_new(std::string(idle).c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  // One line while the sidebar has the room; wrapped only when it has not
  // (a wrapping label's natural width is otherwise a guess that breaks
  // short labels in some scripts).
  gtk_label_set_natural_wrap_mode(GTK_LABEL(label), GTK_NATURAL_WRAP_NONE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_box_append(GTK_BOX(box), spinner);
  gtk_box_append(GTK_BOX(box), label);
  GtkWidget* button = gtk_button_new();
  gtk_button_set_child(GTK_BUTTON(button), box);
  gtk_widget_set_hexpand(button, TRUE);
  gtk_widget_add_css_class(button, "suggested-action");
  gtk_widget_add_css_class(button, "zv-primary");
  ui::set_accessible_label(button, idle);
  // Weak because copies of this handle end up in signal closures (see recheck_on); strong
  // references there could keep a collapsed page's widgets alive.
  b.state_->button = ui::WeakRef<GtkWidget>(button);
  b.state_->label = ui::WeakRef<GtkWidget>(label);
  b.state_->spinner = ui::WeakRef<GtkWidget>(spinner);
  b.state_->idle_label = std::string(idle);
  b.state_->busy_label = std::string(busy);
  return b;
}

ApplyButton scan_button(std::string_view idle, std::string_view busy) {
  ApplyButton b = apply_button(idle, busy);
  // Only the suggested look goes; zv-primary and the busy and predicate handling stay as
  // apply_button made them.
  gtk_widget_remove_css_class(b.button(), "suggested-action");
  return b;
}

void refresh_apply_sensitivity(const ApplyButton& b) {
  // A copy: the predicate may read this button's cells.
  const std::function<bool()> predicate = b.can_apply();
  const bool sensitive = apply_sensitive(b.busy(), predicate);
  if (GtkWidget* button = b.button()) gtk_widget_set_sensitive(button, sensitive);
}

// The flag is a plain bool, not a count: with two overlapping runs on one button, the first to
// finish would turn it idle for both.
void set_busy(const ApplyButton& b, bool on) {
  // Set before the refresh below, which reads the flag back through busy() to decide the
  // sensitivity.
  b.state_->busy = on;
  if (GtkSpinner* spinner = b.spinner()) {
    gtk_widget_set_visible(GTK_WIDGET(spinner), on);
    gtk_spinner_set_spinning(spinner, on);
  }
  if (GtkLabel* label = b.label()) {
    // The idle text is read from the state at this moment, so a label changed during the run
    // appears when the run ends.
    gtk_label_set_text(label, (on ? b.busy_label() : b.idle_label()).c_str());
  }
  refresh_apply_sensitivity(b);
}

void set_apply_label(const ApplyButton& b, std::string_view text) {
  b.state_->idle_label = std::string(text);
  // The label is showing the busy text now; the new idle text waits in the state until set_busy(b,
  // false) writes it.
  if (b.busy()) return;
  if (GtkLabel* label = b.label()) gtk_label_set_text(label, b.idle_label().c_str());
  if (GtkWidget* button = b.button()) ui::set_accessible_label(button, text);
}

GtkWidget* caption_label(std::string_view text) {
  return ui::wrapping_label(text, {"zv-caption"});
}

GtkWidget* muted_caption(std::string_view text) {
  GtkWidget* label = caption_label(text);
  gtk_widget_add_css_class(label, "zv-muted");
  return label;
}

GtkWidget* report_box() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_add_css_class(box, "zv-report");
  return box;
}

GtkWidget* notice_row(std::string_view text, bool warning) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_add_css_class(row, "zv-report");
  // The role is given at construction because GTK does not let it change later. Presentation keeps
  // the icon from assistive tools, as the caption already says what matters.
  GtkWidget* icon = GTK_WIDGET(
      g_object_new(GTK_TYPE_IMAGE, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr));
  gtk_image_set_from_icon_name(GTK_IMAGE(icon),
                               warning ? "dialog-warning-symbolic" : "dialog-information-symbolic");
  // Keeps the icon beside the first line when the caption wraps to several.
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  GtkWidget* caption = caption_label(text);
  gtk_widget_set_hexpand(caption, TRUE);
  gtk_widget_add_css_class(caption, warning ? "zv-danger" : "zv-muted");
  gtk_box_append(GTK_BOX(row), icon);
  gtk_box_append(GTK_BOX(row), caption);
  return row;
}

GtkWidget* info_row(std::string_view key, std::string_view value) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* name = muted_caption(key);
  gtk_widget_set_hexpand(name, TRUE);
  GtkWidget* shown = gtk_label_new(shown_text(value).c_str());
  gtk_label_set_xalign(GTK_LABEL(shown), 1.0F);
  gtk_label_set_wrap(GTK_LABEL(shown), TRUE);
  // A long value without spaces may break inside a word, so it does not force the row wider than
  // the panel.
  gtk_label_set_wrap_mode(GTK_LABEL(shown), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(shown), TRUE);
  gtk_widget_add_css_class(shown, "zv-caption");
  gtk_widget_add_css_class(shown, "monospace");
  gtk_box_append(GTK_BOX(row), name);
  gtk_box_append(GTK_BOX(row), shown);
  return row;
}

GtkWidget* link_button(std::string_view label) {
  GtkWidget* button = gtk_button_new_with_label(std::string(label).c_str());
  gtk_widget_set_halign(button, GTK_ALIGN_START);
  gtk_widget_add_css_class(button, "flat");
  gtk_widget_add_css_class(button, "zv-link");
  return button;
}

// The text widget is found as the check button's last child, which depends on how GTK builds it;
// if that child is not a label, the wrapping is skipped and the button still works.
GtkWidget* check_button(std::string_view label, bool active) {
  GtkWidget* check = gtk_check_button_new_with_label(std::string(label).c_str());
  // A long choice wraps rather than widening the panel.
  if (GtkWidget* text = gtk_widget_get_last_child(check); text != nullptr && GTK_IS_LABEL(text)) {
    gtk_label_set_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
  }
  gtk_check_button_set_active(GTK_CHECK_BUTTON(check), active);
  return check;
}

GtkWidget* scope_label(const ViewPtr& view) {
  auto text = [](const ViewPtr& v) {
    const std::vector<std::uint32_t> pages = document::selected_pages(*v);
    return tools::scope_message(pages);
  };
  GtkWidget* label = muted_caption(text(view));
  // The closure's raw label pointer is used only inside refresh, which page_hook calls while
  // holding a reference to that same label.
  document::add_selection_hook(*view, page_hook(label, view, [label, text](const ViewPtr& v) {
    gtk_label_set_text(GTK_LABEL(label), text(v).c_str());
  }));
  return label;
}

void follow_value(GtkWidget* spin_or_scale, GtkWidget* caption, std::string key, CaptionNumber kind,
                  std::int64_t second) {
  // A spin button is not a GtkRange, so the two kinds need different getters; anything that is not
  // a spin button is taken to be a range.
  auto value_of = [](GtkWidget* w) {
    return GTK_IS_SPIN_BUTTON(w) ? gtk_spin_button_get_value(GTK_SPIN_BUTTON(w))
                                 : gtk_range_get_value(GTK_RANGE(w));
  };
  auto show = [key = std::move(key), kind, second, value_of](GtkWidget* w, GtkWidget* label) {
    const std::string text = caption_text(key, value_of(w), kind, second);
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    ui::set_accessible_label(w, text);
  };
  // The signal reports later changes only, so the starting value has to be shown by hand.
  show(spin_or_scale, caption);
  ui::connect(spin_or_scale, "value-changed", caption,
              [show](GtkWidget* label, GtkWidget* w) { show(w, label); });
}

// Compares the entry's text with the current value printed at the same number of digits. With 0
// digits and a value of 151.7, the text "152" matches and 151.7 is returned; if "200" was typed,
// the texts differ, the update reads it in and clamps it to the range, and the new value is
// returned.
double spin_value(GtkWidget* spin) {
  GtkSpinButton* button = GTK_SPIN_BUTTON(spin);
  // What was typed reaches the value only through an update, but a value
  // the stepper shows rounded (151.7 as "152") is not read back from its
  // text: its fraction stays.
  const double value = gtk_spin_button_get_value(button);
  char* shown =
      g_strdup_printf("%0.*f", static_cast<int>(gtk_spin_button_get_digits(button)), value);
  const bool typed = g_strcmp0(shown, gtk_editable_get_text(GTK_EDITABLE(spin))) != 0;
  g_free(shown);
  if (!typed) return value;
  gtk_spin_button_update(button);
  return gtk_spin_button_get_value(button);
}

// GTK takes the number of decimals from the step: a step of 1 shows none, 0.1 shows one. The value
// itself is not rounded to the step, which is why spin_value has to tell a rounded display from
// typed text.
GtkWidget* spin_button(double min, double max, double step, double value) {
  GtkWidget* spin = gtk_spin_button_new_with_range(min, max, step);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
  return spin;
}

// `spin` must not be null. The row owns the spin button, so the pointer handed back lasts only as
// long as the row unless the caller takes a reference.
GtkWidget* stepper_row(std::string key, double min, double max, double step, double value,
                       GtkWidget** spin) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* caption = muted_caption("");
  gtk_widget_set_hexpand(caption, TRUE);
  *spin = spin_button(min, max, step, value);
  follow_value(*spin, caption, std::move(key), CaptionNumber::Truncated);
  gtk_box_append(GTK_BOX(row), caption);
  gtk_box_append(GTK_BOX(row), *spin);
  return row;
}

namespace {

// A slider in the scrolled sidebar passes under a still pointer while the
// sidebar scrolls: it never takes the wheel, which scrolls the sidebar on.
// Its keys and dragging still move it.
void leave_wheel_to_sidebar(GtkWidget* scale) {
  // The list model comes with a reference of its own, and so does each item fetched from it; both
  // are released below, while the scale keeps its controllers.
  GListModel* controllers = gtk_widget_observe_controllers(scale);
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_EVENT_CONTROLLER_SCROLL(c)) {
      // The controller stays attached but no longer receives events, so the wheel event goes on to
      // the widgets around the scale.
      gtk_event_controller_set_propagation_phase(c, GTK_PHASE_NONE);
    }
    g_object_unref(c);
  }
  g_object_unref(controllers);
}

}  // namespace

GtkWidget* slider_group(std::string key, CaptionNumber kind, double min, double max, double step,
                        double value, GtkWidget** scale) {
  GtkWidget* group = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* caption = muted_caption("");
  *scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, min, max, step);
  leave_wheel_to_sidebar(*scale);
  // Set before follow_value, so the caption's first text already has the starting value.
  gtk_range_set_value(GTK_RANGE(*scale), value);
  // The caption above shows the number, so the scale does not draw it a second time.
  gtk_scale_set_draw_value(GTK_SCALE(*scale), FALSE);
  follow_value(*scale, caption, std::move(key), kind);
  gtk_box_append(GTK_BOX(group), caption);
  gtk_box_append(GTK_BOX(group), *scale);
  return group;
}

GtkWidget* password_entry(const std::string& placeholder, const std::string& label) {
  GtkWidget* entry = gtk_password_entry_new();
  gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
  // Set as a property because GtkPasswordEntry has no setter function for it; the closing nullptr
  // ends the argument list.
  g_object_set(entry, "placeholder-text", placeholder.c_str(), nullptr);
  ui::set_accessible_label(entry, label);
  return entry;
}

SecretString take_password(GtkWidget* entry) {
  // Copied before the field is cleared, since GTK's pointer refers to the entry's own text.
  // Clearing also emits "changed", so a button tied to this entry by recheck_on is checked again,
  // and a second call finds the field empty.
  SecretString text(gtk_editable_get_text(GTK_EDITABLE(entry)));
  gtk_editable_set_text(GTK_EDITABLE(entry), "");
  return text;
}

std::string text_of(GtkWidget* editable) {
  const char* text = gtk_editable_get_text(GTK_EDITABLE(editable));
  // Building a std::string from a null pointer is undefined, so null becomes an empty string.
  return text != nullptr ? text : "";
}

namespace {

// An editable's text; empty once it is gone.
std::string text_while_there(const ui::WeakRef<GtkWidget>& weak) {
  const ui::ObjectRef<GtkWidget> e = weak.lock();
  return e ? text_of(e.get()) : std::string();
}

}  // namespace

// The predicate lives in the button's state and may be asked after the entry is gone; it then
// judges an empty text.
std::function<bool()> entry_not_empty(GtkWidget* editable) {
  return [weak = ui::WeakRef<GtkWidget>(editable)] {
    return stamp_text_given(text_while_there(weak));
  };
}

std::function<bool()> either_entry_not_empty(GtkWidget* first, GtkWidget* second) {
  return [a = ui::WeakRef<GtkWidget>(first), b = ui::WeakRef<GtkWidget>(second)] {
    return bands_given(text_while_there(a), text_while_there(b));
  };
}

// Any widget that is not a check button is taken to be an editable with a "changed" signal. The
// closure's copy of the button shares its state, so a predicate set later is the one that gets
// asked.
void recheck_on(GtkWidget* editable_or_check, const ApplyButton& b) {
  const char* signal = GTK_IS_CHECK_BUTTON(editable_or_check) ? "toggled" : "changed";
  ui::connect(editable_or_check, signal, editable_or_check,
              [b](GtkWidget*, GtkWidget*) { refresh_apply_sensitivity(b); });
}

void visibility_follows(GtkWidget* check, GtkWidget* widget) {
  // "toggled" fires only on later changes, so the two are brought into line here first.
  gtk_widget_set_visible(widget, gtk_check_button_get_active(GTK_CHECK_BUTTON(check)));
  ui::connect(check, "toggled", widget, [](GtkWidget* w, GtkCheckButton* c) {
    gtk_widget_set_visible(w, gtk_check_button_get_active(c));
  });
}

// Returning false tells the hook's owner to drop it, true to keep it. The view and the widget are
// both locked before the decision and stay held through refresh, so neither can go away halfway. A
// widget still referenced elsewhere but outside a window counts as not rooted.
document::RefreshHook page_hook(GtkWidget* widget, const ViewPtr& view,
                                std::function<void(const ViewPtr&)> refresh) {
  return [weak_widget = ui::WeakRef<GtkWidget>(widget), weak_view = WeakView(view),
          refresh = std::move(refresh)] {
    const ViewPtr v = document::lock_owner(weak_view);
    const ui::ObjectRef<GtkWidget> w = weak_widget.lock();
    const bool rooted = w && gtk_widget_get_root(w.get()) != nullptr;
    if (hook_step(v != nullptr, static_cast<bool>(w), rooted) == HookStep::Drop) return false;
    refresh(v);
    return true;
  };
}

// Parameters are taken by value so that they live in the coroutine across the wait. The tab is
// held weakly, so a pending read does not keep a closed one alive; the status line is held
// strongly, so an error can still be written to it.
task::Task<std::optional<PickedFiles>> read_picked(std::vector<std::filesystem::path> paths,
                                                   WeakView tab, ui::ObjectRef<GtkWidget> status) {
  auto reading = files::read_files(std::move(paths));
  auto read = co_await std::move(reading);
  // Locked only after the read and checked before its result: if the tab has gone, even a failed
  // read ends without a message.
  ViewPtr view = document::lock_owner(tab);
  if (!view) co_return std::nullopt;
  if (!read) {
    if (status) set_status(status.get(), read.error(), false);
    co_return std::nullopt;
  }
  co_return PickedFiles{std::move(view), std::move(*read)};
}

GtkWidget* report_row_widget(const ReportRow& row) {
  switch (row.kind) {
    case RowKind::Legend: {
      GtkWidget* legend = muted_caption(row.text);
      gtk_widget_add_css_class(legend, "zv-legend");
      return legend;
    }
    case RowKind::Caption:
      return caption_label(row.text);
    case RowKind::Muted:
      return muted_caption(row.text);
    case RowKind::Danger: {
      GtkWidget* caption = caption_label(row.text);
      gtk_widget_add_css_class(caption, "zv-danger");
      return caption;
    }
    case RowKind::Warning:
      return notice_row(row.text, true);
    case RowKind::Information:
      return notice_row(row.text, false);
    case RowKind::KeyValue:
      return info_row(row.text, row.value);
    case RowKind::Separator:
      return gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
  }
  // Reached only by a kind the switch does not list; its text is still shown, as a plain caption.
  return caption_label(row.text);
}

GtkWidget* report_widget(const ReportRows& rows) {
  GtkWidget* box = report_box();
  append_rows(box, rows);
  return box;
}

// The holder owns the returned box, and the next call on the same holder clears it away, so don't
// keep the pointer past that.
GtkWidget* show_report(GtkWidget* holder, const ReportRows& rows) {
  clear_box(holder);
  GtkWidget* box = report_widget(rows);
  gtk_box_append(GTK_BOX(holder), box);
  return box;
}

void show_layout(GtkWidget* holder, const ReportLayout& layout, std::span<GtkWidget* const> own) {
  // The page's widgets come out before the holder is cleared, because they may sit in it and GTK
  // will not append a widget that still has a parent. Removal drops the box's reference, so the
  // caller must hold its own on each one.
  for (GtkWidget* w : own) {
    if (GtkWidget* parent = gtk_widget_get_parent(w); parent != nullptr && GTK_IS_BOX(parent)) {
      gtk_box_remove(GTK_BOX(parent), w);
    }
  }
  clear_box(holder);
  for (const ReportPiece& piece : layout) {
    switch (piece.kind) {
      case ReportPiece::Kind::Box:
        gtk_box_append(GTK_BOX(holder), report_widget(piece.rows));
        break;
      case ReportPiece::Kind::Row:
        append_rows(holder, piece.rows);
        break;
      case ReportPiece::Kind::Own:
        // A number past the end is skipped: with two own widgets, 0 and 1 are placed and 2 adds
        // nothing. A layout should name each widget once, as after the first append it has a
        // parent again.
        if (piece.own < own.size()) gtk_box_append(GTK_BOX(holder), own[piece.own]);
        break;
    }
  }
}

// Adds after whatever the box already holds; callers that want a fresh report clear the box first.
void append_rows(GtkWidget* box, const ReportRows& rows) {
  for (const ReportRow& row : rows) gtk_box_append(GTK_BOX(box), report_row_widget(row));
}

}  // namespace zv::tools_panel
