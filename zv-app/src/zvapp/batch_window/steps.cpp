// The step editor: one card per step of the draft, written straight into
// the draft by each widget's handler.
#include <utility>

#include "zvapp/batch_window/batch_window.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/batch/steps.h"
#include "zvlogic/i18n.h"

namespace zv::batch_window {
namespace {

// A tool change rebuilds the cards, the drop-down's own among them: not
// inside its signal.
void rebuild_later(const StatePtr& state) {
  // Only the state is captured, so the rebuild reads the draft as it is when the idle callback
  // runs, with any change made in between.
  ui::add_idle(G_PRIORITY_DEFAULT_IDLE, state, [](const StatePtr& st) { rebuild_step_list(st); });
}

// Turns one option of a step into a widget whose handler writes back to the draft through the
// step's index. That index is fixed when the card is built, so the cards must be rebuilt whenever
// steps are moved or removed, or a handler would write to the wrong step. The setters report
// whether they wrote anything, and only then is the view refreshed.
GtkWidget* option_widget(const StatePtr& state, std::size_t index, const StepOption& o) {
  switch (o.kind) {
    case OptionKind::Caption:
      return muted_caption(o.text);
    case OptionKind::Check: {
      GtkWidget* check = gtk_check_button_new_with_label(o.text.c_str());
      // The stored value is put in before the handler is connected, so filling in the widget does
      // not count as an edit. The entry and the drop-downs below keep the same order.
      gtk_check_button_set_active(GTK_CHECK_BUTTON(check), o.active);
      const StepFlag flag = o.flag;
      ui::connect(check, "toggled", state, [index, flag](const StatePtr& st, GtkCheckButton* b) {
        if (set_step_flag(st->draft.steps, index, flag, gtk_check_button_get_active(b) != FALSE))
          refresh_batch_view(st);
      });
      return check;
    }
    case OptionKind::WatermarkText: {
      GtkWidget* entry = gtk_entry_new();
      gtk_editable_set_text(GTK_EDITABLE(entry), o.value.c_str());
      ui::set_accessible_label(entry, o.text);
      // Typing refreshes only the rest of the tab. Rebuilding the cards here would replace the
      // entry on each keystroke and take the focus and cursor with it.
      ui::connect(entry, "changed", state, [index](const StatePtr& st, GtkEditable* e) {
        if (set_watermark_text(st->draft.steps, index, gtk_editable_get_text(e)))
          refresh_batch_view(st);
      });
      return entry;
    }
    case OptionKind::Angle:
    case OptionKind::Layout:
    case OptionKind::PageSize: {
      GtkWidget* drop = ui::labeled_dropdown(o.text, o.entries, o.selected);
      // A stored value that is none of the entries shows as no choice at all.
      if (o.invalid) gtk_drop_down_set_selected(GTK_DROP_DOWN(drop), GTK_INVALID_LIST_POSITION);
      // Copied out for the handler: the option belongs to the temporary list that step_card loops
      // over and is gone once the card is built.
      const OptionKind kind = o.kind;
      const bool invalid = o.invalid;
      ui::connect(drop, "notify::selected", state,
                  [index, kind, invalid](const StatePtr& st, GObject* d, GParamSpec*) {
                    const std::size_t entry = gtk_drop_down_get_selected(GTK_DROP_DOWN(d));
                    auto& steps = st->draft.steps;
                    // Only Angle, Layout and PageSize share this branch of the switch, so the last
                    // alternative is PageSize.
                    const bool written = kind == OptionKind::Angle ? set_angle(steps, index, entry)
                                         : kind == OptionKind::Layout
                                             ? set_layout(steps, index, entry)
                                             : set_page_size(steps, index, entry);
                    if (!written) return;
                    // The note about the value goes with it.
                    if (invalid) {
                      // The warning caption sits beside the drop-down and goes away only with a
                      // rebuild, which has to wait until the drop-down's own signal has ended.
                      // With a valid value there is no caption to remove, and a refresh is enough.
                      rebuild_later(st);
                    } else {
                      refresh_batch_view(st);
                    }
                  });
      if (!o.invalid) return drop;
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
      gtk_box_append(GTK_BOX(box), drop);
      gtk_box_append(GTK_BOX(box), danger_caption(ui::tr("batch.invalidSetting")));
      return box;
    }
  }
  // Reached only by a kind without a case above; the caller appends whatever it gets, so it still
  // receives a widget.
  return muted_caption("");
}

// Builds the card for step i, counted from zero, out of n. With three steps, the first card shows
// number 1 and cannot move up, and the last has i + 1 = 3, which is not below 3, so it cannot move
// down. A lone step cannot be removed, so the buttons never empty the draft.
GtkWidget* step_card(const StatePtr& state, const presets::BatchStep& step, std::size_t i,
                     std::size_t n) {
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_add_css_class(card, "zv-report");
  GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  const std::string number =
      i18n::fill_placeholders(i18n::tr("batch.stepNumber"), {static_cast<std::uint64_t>(i + 1)});
  GtkWidget* label = gtk_label_new(number.c_str());
  gtk_widget_add_css_class(label, "heading");
  gtk_box_append(GTK_BOX(header), label);
  // The tool's enum value doubles as the selected position, so tool_entries has to list the tools
  // in the order of the enum.
  GtkWidget* tool =
      ui::labeled_dropdown(number, tool_entries(), static_cast<std::size_t>(step.tool));
  gtk_widget_set_hexpand(tool, TRUE);
  gtk_box_append(GTK_BOX(header), tool);
  GtkWidget* up = flat_icon_button("go-up-symbolic", ui::tr("batch.moveStepUp"));
  gtk_widget_set_sensitive(up, i != 0);
  GtkWidget* down = flat_icon_button("go-down-symbolic", ui::tr("batch.moveStepDown"));
  gtk_widget_set_sensitive(down, i + 1 < n);
  GtkWidget* remove = flat_icon_button("user-trash-symbolic", ui::tr("batch.removeStep"));
  gtk_widget_set_sensitive(remove, n != 1);
  gtk_box_append(GTK_BOX(header), up);
  gtk_box_append(GTK_BOX(header), down);
  gtk_box_append(GTK_BOX(header), remove);
  gtk_box_append(GTK_BOX(card), header);

  ui::connect(tool, "notify::selected", state, [i](const StatePtr& st, GObject* d, GParamSpec*) {
    const ToolChange change =
        change_tool(st->draft.steps, i, gtk_drop_down_get_selected(GTK_DROP_DOWN(d)));
    // Another tool brings other options, so the whole card has to be made again; choosing the same
    // tool changes nothing and keeps the cards.
    if (change != ToolChange::Same) rebuild_later(st);
  });
  ui::connect(up, "clicked", state, [i](const StatePtr& st, GtkButton*) {
    // Moving a step shifts its neighbour too, and the handlers of both cards hold fixed indexes,
    // so the full list is rebuilt and not just this card.
    if (move_step(st->draft.steps, i, -1)) rebuild_step_list(st);
  });
  ui::connect(down, "clicked", state, [i](const StatePtr& st, GtkButton*) {
    if (move_step(st->draft.steps, i, +1)) rebuild_step_list(st);
  });
  ui::connect(remove, "clicked", state, [i](const StatePtr& st, GtkButton*) {
    if (batch_window::remove_step(st->draft.steps, i)) rebuild_step_list(st);
  });
  for (const StepOption& o : step_options(step)) {
    gtk_box_append(GTK_BOX(card), option_widget(state, i, o));
  }
  return card;
}

}  // namespace

// Throws away all cards and builds them again from the draft, then refreshes the rest of the tab.
// Call it after any change to the order, number or tools of the steps; handlers of drop-downs
// inside the cards go through rebuild_later instead.
void rebuild_step_list(const StatePtr& state) {
  GtkWidget* box = state->steps_box;
  ui::clear_box(box);
  // The loop works on a copy, so the references handed to step_card stay valid whatever happens to
  // the draft while the widgets are built.
  const std::vector<presets::BatchStep> steps = state->draft.steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    gtk_box_append(GTK_BOX(box), step_card(state, steps[i], i, steps.size()));
  }
  refresh_batch_view(state);
}

}  // namespace zv::batch_window
