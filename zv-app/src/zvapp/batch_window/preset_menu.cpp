// The presets menu of the batch tab and its save and delete dialogs.
#include <algorithm>
#include <utility>

#include "zvapp/batch_window/batch_window.h"
#include "zvapp/dialogs/alert.h"
#include "zvapp/dialogs/response.h"
#include "zvapp/dialogs/text_prompt.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/watched/watched.h"
#include "zvlogic/batch/steps.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/error_text.h"

namespace zv::batch_window {
namespace {

// One text serves as the trash button's tooltip, the label of the confirming button and the title
// of the failure alert, so a change of wording reaches all three.
std::string delete_label(const presets::BatchPreset& preset) {
  return i18n::fill_placeholders(i18n::tr("preset.delete"), {preset.name});
}

// The popover is looked up at the moment of the call, because rebuild_preset_menu puts a new one
// on the button. The button has none until one is set, hence the null check.
void pop_down(const StatePtr& state) {
  if (GtkPopover* p = gtk_menu_button_get_popover(GTK_MENU_BUTTON(state->preset_menu_button))) {
    gtk_popover_popdown(p);
  }
}

GtkWidget* preset_row(const StatePtr& state, const presets::BatchPreset& preset) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  GtkWidget* name = gtk_button_new_with_label(preset.name.c_str());
  gtk_widget_add_css_class(name, "flat");
  gtk_widget_set_hexpand(name, TRUE);
  if (GtkLabel* label = GTK_LABEL(gtk_button_get_child(GTK_BUTTON(name)))) {
    gtk_label_set_xalign(label, 0);
  }
  // The handler captures its own copy of the preset, so it depends neither on the list nor on its
  // order. It also means a row loads what was stored when the menu was built.
  ui::connect(name, "clicked", state, [preset](const StatePtr& st, GtkButton*) {
    pop_down(st);
    load_preset(st, preset);
  });
  GtkWidget* trash = flat_icon_button("user-trash-symbolic", delete_label(preset));
  // The coroutine takes the state and the preset by value: it is still waiting for an answer after
  // the popover has closed, and its success replaces this very row.
  ui::connect(trash, "clicked", state, [preset](const StatePtr& st, GtkButton*) {
    pop_down(st);
    task::spawn(confirm_delete_preset(st, preset));
  });
  gtk_box_append(GTK_BOX(row), name);
  gtk_box_append(GTK_BOX(row), trash);
  return row;
}

}  // namespace

// Builds a whole new popover instead of patching the old one. The rows hold copies, so this has to
// run after every change to the store, or the menu offers presets as they were. With an empty list
// the button is hidden.
void rebuild_preset_menu(const StatePtr& state) {
  const std::vector<presets::BatchPreset> list = presets().presets;
  gtk_widget_set_visible(state->preset_menu_button, !list.empty());
  GtkWidget* popover = gtk_popover_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  for (const auto& p : list) gtk_box_append(GTK_BOX(box), preset_row(state, p));
  gtk_popover_set_child(GTK_POPOVER(popover), box);
  gtk_menu_button_set_popover(GTK_MENU_BUTTON(state->preset_menu_button), popover);
}

// Copies the preset into the draft, replacing the steps there, so later edits in the cards leave
// the stored preset alone. The draft keeps the name but no id. rebuild_step_list ends by
// refreshing the rest of the tab, so no further refresh is needed.
void load_preset(const StatePtr& state, const presets::BatchPreset& preset) {
  state->draft.steps = preset.steps;
  state->draft.name = preset.name;
  rebuild_step_list(state);
}

task::Task<void> save_as_preset(StatePtr state) {
  const std::string suggestion = presets::unique_preset_name(
      presets(), suggested_preset_name(state->draft.name, state->draft.steps));
  auto asking =
      dialogs::prompt_text(GTK_WIDGET(state->window), ui::tr("preset.nameTitle"),
                           ui::tr("preset.nameBody"), suggestion, ui::tr("Guardar"), false);
  std::optional<SecretString> entered = co_await std::move(asking);
  // The window may have been destroyed while the prompt was open, and the code below uses it as a
  // parent and rebuilds its menu.
  if (!entered || state->closed) co_return;
  // The typed name is made unique as well, since the user can replace the suggestion with a name
  // already taken. The steps are read only now, after the wait, so the preset holds the draft as
  // it stands on confirmation.
  const std::string name = presets::unique_preset_name(presets(), entered->view());
  presets::BatchPreset preset = presets::new_preset(name, state->draft.steps);
  if (auto saved = presets::upsert_preset(presets(), std::move(preset)); !saved) {
    dialogs::show_alert(GTK_WIDGET(state->window), ui::tr("preset.nameTitle"),
                        files::write_failure_text(saved.error()));
    co_return;
  }
  // The draft takes the name only after a successful save; a failed one leaves the draft, the menu
  // and the watched folders as they were.
  state->draft.name = name;
  if (!state->closed) rebuild_preset_menu(state);
  watched::reload_and_restart();
}

task::Task<void> confirm_delete_preset(StatePtr state, presets::BatchPreset preset) {
  AdwMessageDialog* dialog = dialogs::new_dialog(
      GTK_WIDGET(state->window),
      i18n::fill_placeholders(i18n::tr("preset.delete.confirmTitle"), {preset.name}),
      ui::tr("preset.delete.confirmMessage"),
      {{"cancel", ui::tr("Cancelar")}, {"delete", delete_label(preset), ADW_RESPONSE_DESTRUCTIVE}},
      "cancel", "cancel");
  auto choosing = dialogs::choose(dialog);
  dialogs::Answer answer = co_await std::move(choosing);
  // Only the "delete" answer goes on; any other leaves the store untouched.
  if (answer.id != "delete" || state->closed) co_return;

  presets::PresetStore& store = presets();
  // Kept with their places, to be put back when the file cannot be written.
  std::vector<std::pair<std::size_t, presets::BatchPreset>> removed;
  // Matches by id, not by name, and records positions in ascending order, which the restoring loop
  // depends on.
  for (std::size_t i = 0; i < store.presets.size(); ++i) {
    if (store.presets[i].id == preset.id) removed.emplace_back(i, store.presets[i]);
  }
  if (auto written = presets::delete_preset(store, preset.id); !written) {
    // Putting entries back from the lowest index up makes each recorded place right again. If [A,
    // X, B, X] was cut down to [A, B], the recorded indexes are 1 and 3: the first insert gives
    // [A, X, B], the second lands at the end and restores the list. The min keeps an index from
    // passing the end of a shorter list.
    for (auto& [index, p] : removed) {
      const auto at = std::min(index, store.presets.size());
      store.presets.insert(store.presets.begin() + static_cast<std::ptrdiff_t>(at), std::move(p));
    }
    dialogs::show_alert(GTK_WIDGET(state->window), delete_label(preset),
                        files::write_failure_text(written.error()));
    co_return;
  }
  if (!state->closed) rebuild_preset_menu(state);
  watched::reload_and_restart();
}

}  // namespace zv::batch_window
