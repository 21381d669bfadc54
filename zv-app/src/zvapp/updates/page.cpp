/*
 * Builds the updates page of the preferences and runs the checks started from it. The switch
 * writes straight to the state file. The check button passes through on_check_now, which shows
 * progress, to run_manual_check, which waits for the outcome and puts it in the row. The details
 * button opens the dialog for the feed kept by last_found_update.
 */
#include "zvapp/updates/page.h"

#include <memory>

#include "zvapp/ui/connect.h"
#include "zvapp/ui/markup.h"
#include "zvapp/updates/dialog.h"
#include "zvapp/updates/dialog_model.h"
#include "zvlogic/i18n.h"

namespace zv::updates {
namespace {

using ui::escape_markup;

void set_subtitle(AdwActionRow* row, const std::string& text) {
  // The row parses its subtitle as markup, so a bare "&" or "<" in a translation or a version
  // would break it.
  adw_action_row_set_subtitle(row, escape_markup(text).c_str());
}

std::string installed_text() {
  return i18n::fill_placeholders(i18n::tr("linux.upd.installed"),
                                 {update_check::running_version()});
}

// "https://host:port/path" → "host".
std::string host_of(const std::string& url) {
  std::string_view rest(url);
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
  }
  return std::string(rest.substr(0, rest.find_first_of(":/?#")));
}

// The check row's widgets, held weakly by the button and its task.
struct CheckWidgets {
  // Weak because the button's own click closure holds this struct: a strong reference to the
  // button there would be a cycle that keeps it alive.
  ui::WeakRef<AdwActionRow> row;
  ui::WeakRef<GtkSpinner> spinner;
  ui::WeakRef<GtkWidget> details, button;
  FeedRequest request;
};

task::Task<void> run_manual_check(CheckWidgets w) {
  // Locked before the wait and used after it without a second look, so these references have to
  // last for the whole coroutine, even if the preferences are closed meanwhile.
  const auto row = w.row.lock();
  const auto spinner = w.spinner.lock();
  const auto details = w.details.lock();
  const auto button = w.button.lock();
  if (!row || !spinner || !details || !button) co_return;
  auto checking = check_for_update(std::move(w.request));
  const UpdateCheck outcome = co_await std::move(checking);
  // Undoes what on_check_now set, before the outcome is examined, so a failed check also leaves
  // the button usable.
  gtk_spinner_stop(spinner.get());
  gtk_widget_set_sensitive(button.get(), TRUE);
  if (const auto* newer = std::get_if<Newer>(&outcome)) {
    set_subtitle(row.get(), newer_text(newer->feed.version));
  } else if (std::holds_alternative<UpToDate>(outcome)) {
    set_subtitle(row.get(), i18n::fill_placeholders(i18n::tr("linux.upd.upToDate"),
                                                    {update_check::running_version()}));
  } else {
    set_subtitle(row.get(), std::string(i18n::tr("linux.upd.failed")));
  }
  gtk_widget_set_visible(details.get(), std::holds_alternative<Newer>(outcome));
}

void on_check_now(GtkButton* button, const CheckWidgets& w) {
  const auto row = w.row.lock();
  const auto spinner = w.spinner.lock();
  // The same widgets run_manual_check needs are tested before anything changes; otherwise it could
  // return early and leave the button disabled with the spinner turning.
  if (!row || !spinner || !w.details.lock()) return;
  // Disabled until the check ends, so a second click cannot start another one alongside.
  gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE);
  gtk_spinner_start(spinner.get());
  set_subtitle(row.get(), std::string(i18n::tr("linux.upd.checking")));
  // The task gets a copy of the widgets and the request; the closure keeps its own for the next
  // click.
  task::spawn(run_manual_check(w));
}

void on_details_clicked(GtkButton* button, gpointer) {
  // A copy, since a later check may overwrite the shared slot.
  const std::optional<UpdateFeed> feed = last_found_update();
  if (!feed) return;
  AdwMessageDialog* dialog = update_dialog(*feed);
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(button));
  // A button outside any window has no root window, and the dialog is then shown without a parent.
  if (GTK_IS_WINDOW(root)) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(root));
  gtk_window_present(GTK_WINDOW(dialog));
}

void on_automatic_toggled(GObject* toggle, GParamSpec*, gpointer) {
  // The state is loaded whole and one field changed, so last_check and notified_version survive
  // the save.
  UpdateState state = load_state();
  state.automatic = gtk_switch_get_active(GTK_SWITCH(toggle)) != FALSE;
  save_state(state);
}

GtkWidget* centred(GtkWidget* w) {
  gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
  return w;
}

}  // namespace

AdwPreferencesPage* preferences_page(FeedRequest request, InstallKind kind) {
  const std::string group_title = escape_markup(i18n::tr("linux.upd.group"));
  auto* page = ADW_PREFERENCES_PAGE(adw_preferences_page_new());
  adw_preferences_page_set_title(page, group_title.c_str());
  adw_preferences_page_set_icon_name(page, "software-update-available-symbolic");
  auto* group = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
  adw_preferences_group_set_title(group, group_title.c_str());
  if (kind == InstallKind::Flatpak) {
    adw_preferences_group_set_description(group,
                                          escape_markup(i18n::tr("linux.upd.flatpakHint")).c_str());
  }

  auto* automatic = ADW_ACTION_ROW(adw_action_row_new());
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(automatic),
                                escape_markup(i18n::tr("linux.upd.automatic")).c_str());
  // The host named to the user is cut from the request in use, so it follows a request passed in
  // by the caller.
  set_subtitle(automatic,
               i18n::fill_placeholders(i18n::tr("linux.upd.privacy"), {host_of(request.url)}));
  GtkWidget* toggle = centred(gtk_switch_new());
  gtk_switch_set_active(GTK_SWITCH(toggle), update_check::automatic_checks_on(load_state(), kind));
  // Connected after the initial value is set; the other way round, merely opening the page could
  // save that value as the user's choice.
  g_signal_connect(toggle, "notify::active", G_CALLBACK(on_automatic_toggled), nullptr);
  adw_action_row_add_suffix(automatic, toggle);
  adw_action_row_set_activatable_widget(automatic, toggle);
  adw_preferences_group_add(group, GTK_WIDGET(automatic));

  auto* check = ADW_ACTION_ROW(adw_action_row_new());
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(check),
                                escape_markup(i18n::tr("linux.upd.check")).c_str());
  set_subtitle(check, installed_text());
  GtkWidget* spinner = centred(gtk_spinner_new());
  GtkWidget* details =
      centred(gtk_button_new_with_label(std::string(i18n::tr("linux.upd.details")).c_str()));
  gtk_widget_add_css_class(details, "suggested-action");
  gtk_widget_set_visible(details, FALSE);
  GtkWidget* now =
      centred(gtk_button_new_with_label(std::string(i18n::tr("linux.upd.checkNow")).c_str()));
  adw_action_row_add_suffix(check, spinner);
  adw_action_row_add_suffix(check, details);
  adw_action_row_add_suffix(check, now);
  // A version found earlier in this process, by the automatic check too, is shown again when the
  // page is rebuilt.
  if (const auto& found = last_found_update()) {
    set_subtitle(check, newer_text(found->version));
    gtk_widget_set_visible(details, TRUE);
  }
  g_signal_connect(details, "clicked", G_CALLBACK(on_details_clicked), nullptr);
  // Takes the request over, so it must come after host_of has read the URL above.
  CheckWidgets widgets{
      ui::WeakRef<AdwActionRow>(check), ui::WeakRef<GtkSpinner>(GTK_SPINNER(spinner)),
      ui::WeakRef<GtkWidget>(details), ui::WeakRef<GtkWidget>(now), std::move(request)};
  ui::connect(
      now, "clicked", GTK_BUTTON(now),
      [widgets = std::move(widgets)](GtkButton* self, GtkButton*) { on_check_now(self, widgets); });
  adw_preferences_group_add(group, GTK_WIDGET(check));
  adw_preferences_page_add(page, group);
  return page;
}

}  // namespace zv::updates
