/*
 * Builds the page from the runtime's folder list and the shared presets, and turns clicks into
 * runtime calls. A row's switch or bin button posts an idle callback that edits the folder by its
 * id. The listener left by register_page then refills the container whenever the runtime calls it.
 * Adding a folder is a coroutine that asks for a path, then a preset, saves the pair and starts
 * the watching. No widget pointer may be kept across a rebuild without a reference, because each
 * rebuild empties the container first.
 */
#include "zvapp/watched/watched_view.h"

#include <adwaita.h>

#include "zvapp/context/context.h"
#include "zvapp/dialogs/alert.h"
#include "zvapp/dialogs/response.h"
#include "zvapp/files/choosers.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/markup.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/weak.h"
#include "zvapp/ui/widgets.h"
#include "zvapp/watched/watched.h"
#include "zvcore/utf8.h"
#include "zvlogic/batch/watch.h"
#include "zvlogic/view/error_text.h"

namespace zv::watched_view {
namespace {

// The switch and the remove button rebuild the page their row is on: their
// edits run after the signal, while the runtime lives.
const std::shared_ptr<watched::WatchedRuntime>& runtime_owner() {
  // Called for its effect: the runtime is made on first use, so this must come before the shared
  // pointer is read from the context.
  watched::runtime();
  return context::context().watched;
}

GtkWidget* caption(std::string_view text) {
  return ui::wrapping_label(text, {"zv-caption", "zv-muted"});
}

// A Linux path is arbitrary bytes while GTK text must be UTF-8, so the round trip yields something
// displayable. The result may differ from the real path, so use it for display and never to find
// the file.
std::string lossy(std::string_view s) {
  return utf8::encode(utf8::decode(s));
}

GtkWidget* folder_row(const folders::WatchedFolder& folder,
                      std::span<const presets::BatchPreset> presets) {
  GtkWidget* row = adw_action_row_new();
  // Paths are shown as written: escaped for the row's markup.
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row),
                                ui::escape_markup(lossy(folder.path.native())).c_str());
  adw_action_row_set_subtitle(ADW_ACTION_ROW(row),
                              ui::escape_markup(watched::row_subtitle(folder, presets)).c_str());

  GtkWidget* sw = gtk_switch_new();
  // Set before the handler is connected. Setting the switch emits "state-set" when the value
  // changes, so the other order would make each rebuild request an edit for every enabled folder.
  gtk_switch_set_active(GTK_SWITCH(sw), folder.is_enabled);
  gtk_widget_set_valign(sw, GTK_ALIGN_CENTER);
  ui::set_accessible_label(sw, watched::toggle_label(folder));
  // The handlers own a copy of the id because the folder is a reference into a list that ends with
  // build_watched_view.
  const std::string id = folder.id;
  ui::connect(sw, "state-set", sw, [id](GtkWidget*, GtkSwitch*, gboolean state) -> gboolean {
    const bool enabled = state != FALSE;
    ui::add_idle(G_PRIORITY_DEFAULT_IDLE, runtime_owner(),
                 [id, enabled](const auto&) { watched::set_folder_enabled(id, enabled); });
    // FALSE lets GTK's default handler run, which brings the switch's state in line with its new
    // position. TRUE would claim the change as handled and leave the state behind.
    return FALSE;
  });
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), sw);

  GtkWidget* remove = gtk_button_new_from_icon_name("user-trash-symbolic");
  const std::string remove_text = ui::tr("Quitar");
  gtk_widget_set_tooltip_text(remove, remove_text.c_str());
  ui::set_accessible_label(remove, remove_text);
  gtk_widget_set_valign(remove, GTK_ALIGN_CENTER);
  gtk_widget_add_css_class(remove, "flat");
  gtk_widget_add_css_class(remove, "circular");
  ui::connect(remove, "clicked", remove, [id](GtkWidget*, GtkButton*) {
    ui::add_idle(G_PRIORITY_DEFAULT_IDLE, runtime_owner(),
                 [id](const auto&) { watched::remove_folder(id); });
  });
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), remove);
  return row;
}

// The preset a new folder runs: the only usable one, else the user's pick.
task::Task<std::optional<presets::BatchPreset>> choose_preset(
    GtkWidget* button, std::vector<presets::BatchPreset> candidates) {
  if (candidates.empty()) co_return std::nullopt;
  if (candidates.size() == 1) co_return candidates.front();
  AdwMessageDialog* dialog = dialogs::new_dialog(
      button, ui::tr("preset.menu"), ui::tr("watch.body"),
      {{"cancel", ui::tr("Cancelar")}, {"ok", ui::tr("watch.add"), ADW_RESPONSE_SUGGESTED}}, "ok",
      "cancel");
  std::vector<std::string> labels;
  for (const auto& p : candidates) labels.push_back(watched::preset_choice_label(p));
  GtkWidget* drop = ui::labeled_dropdown(ui::tr("preset.menu"), labels, 0);
  adw_message_dialog_set_extra_child(dialog, drop);
  // The drop-down outlives the dialog's answer long enough to be read.
  g_object_ref(drop);
  auto choosing = dialogs::choose(dialog);
  dialogs::Answer answer = co_await std::move(choosing);
  const guint selected = gtk_drop_down_get_selected(GTK_DROP_DOWN(drop));
  g_object_unref(drop);
  // With nothing selected, GTK reports the largest guint, which the bounds check rejects before it
  // can be used as an index. Labels were added in the order of the candidates, so position 2 in
  // the list is candidates[2].
  if (answer.id != "ok" || selected >= candidates.size()) co_return std::nullopt;
  co_return candidates[selected];
}

}  // namespace

void build_watched_view(GtkWidget* container) {
  ui::clear_box(container);
  auto append = [&](GtkWidget* w) {
    gtk_box_append(GTK_BOX(container), w);
    return w;
  };
  append(ui::heading(ui::tr("watch.title")));
  append(caption(ui::tr("watch.body")));

  const std::vector<presets::BatchPreset> presets = watched::preset_cache().presets;
  GtkWidget* add = append(gtk_button_new_with_label(ui::tr("watch.add").c_str()));
  gtk_widget_set_halign(add, GTK_ALIGN_START);
  // Without a usable preset choose_preset could only return nothing, so the button is disabled
  // rather than opening a folder chooser to no purpose.
  gtk_widget_set_sensitive(add, !watched::usable_presets(presets).empty());
  for (const std::string& note : watched::page_notes(presets)) append(caption(note));

  const std::vector<folders::WatchedFolder> folders = watched::load_folders();
  if (!folders.empty()) {
    GtkWidget* list = append(gtk_list_box_new());
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
    gtk_widget_add_css_class(list, "boxed-list");
    for (const auto& f : folders) gtk_list_box_append(GTK_LIST_BOX(list), folder_row(f, presets));
  } else {
    GtkWidget* empty = append(gtk_label_new(ui::tr("watch.empty").c_str()));
    gtk_widget_set_margin_top(empty, 18);
    gtk_widget_set_margin_bottom(empty, 18);
    gtk_widget_add_css_class(empty, "dim-label");
  }
  if (auto notice = watched::notice()) append(caption(*notice));

  ui::connect(add, "clicked", add,
              [](GtkWidget* self, GtkButton*) { task::spawn(add_watched_folder(self)); });
}

void register_page(GtkWidget* container) {
  // The listener is held by the runtime, so a strong reference here would keep a closed page
  // alive. Once the page is gone the listener returns false and builds nothing.
  ui::WeakRef<GtkWidget> weak(container);
  watched::add_listener([weak]() {
    auto page = weak.lock();
    if (!page) return false;
    build_watched_view(page.get());
    return true;
  });
}

task::Task<void> add_watched_folder(GtkWidget* button) {
  // The page may be rebuilt while a dialog is open, which takes this button out of its container.
  // The reference keeps it valid as the parent for the dialogs that follow each co_await.
  ui::ObjectRef<GtkWidget> held = ui::ObjectRef<GtkWidget>::share(button);
  auto choosing = files::choose_folder(button, std::nullopt);
  std::optional<std::filesystem::path> path = co_await std::move(choosing);
  if (!path) co_return;
  // The presets are read after the folder has been chosen, so changes made to them while the
  // chooser was open are taken into account.
  auto picking = choose_preset(button, watched::usable_presets(watched::preset_cache().presets));
  std::optional<presets::BatchPreset> preset = co_await std::move(picking);
  if (!preset) co_return;
  auto saved = watched::add_folder(folders::new_watched_folder(*path, preset->id));
  if (!saved) {
    dialogs::show_alert(button, ui::tr("watch.bookmarkFailed"),
                        files::write_failure_text(saved.error()));
    co_return;
  }
  // Reached only when the folder was saved; a cancelled dialog or failed save leaves the watching
  // as it was.
  watched::start_watching();
}

}  // namespace zv::watched_view
