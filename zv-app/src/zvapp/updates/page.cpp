#include "zvapp/updates/page.h"

#include <memory>

#include "zvapp/updates/dialog.h"
#include "zvapp/updates/dialog_model.h"
#include "zvlogic/i18n.h"

namespace zv::updates {
namespace {

// Row titles and subtitles are markup.
std::string escaped(std::string_view text) {
  gchar* e = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out(e);
  g_free(e);
  return out;
}

void set_subtitle(AdwActionRow* row, const std::string& text) {
  adw_action_row_set_subtitle(row, escaped(text).c_str());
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

// A weak reference that follows its owner into a task.
class Weak {
 public:
  explicit Weak(gpointer object) { g_weak_ref_init(&ref_, object); }
  Weak(const Weak& other) {
    gpointer o = g_weak_ref_get(const_cast<GWeakRef*>(&other.ref_));
    g_weak_ref_init(&ref_, o);
    if (o) g_object_unref(o);
  }
  Weak& operator=(const Weak&) = delete;
  ~Weak() { g_weak_ref_clear(&ref_); }
  // A new strong reference, or null once the object is gone.
  template <class T>
  T* get() {
    return static_cast<T*>(g_weak_ref_get(&ref_));
  }

 private:
  GWeakRef ref_;
};

struct CheckWidgets {
  Weak row, spinner, details, button;
  FeedRequest request;
};

task::Task<void> run_manual_check(CheckWidgets w) {
  auto* row = w.row.get<AdwActionRow>();
  auto* spinner = w.spinner.get<GtkSpinner>();
  auto* details = w.details.get<GtkWidget>();
  auto* button = w.button.get<GtkWidget>();
  struct Hold {
    gpointer objects[4];
    ~Hold() {
      for (gpointer o : objects) {
        if (o) g_object_unref(o);
      }
    }
  } hold{{row, spinner, details, button}};
  if (!row || !spinner || !details || !button) co_return;
  auto checking = check_for_update(std::move(w.request));
  const UpdateCheck outcome = co_await std::move(checking);
  gtk_spinner_stop(spinner);
  gtk_widget_set_sensitive(button, TRUE);
  if (const auto* newer = std::get_if<Newer>(&outcome)) {
    set_subtitle(row, newer_text(newer->feed.version));
  } else if (std::holds_alternative<UpToDate>(outcome)) {
    set_subtitle(row, i18n::fill_placeholders(i18n::tr("linux.upd.upToDate"),
                                              {update_check::running_version()}));
  } else {
    set_subtitle(row, std::string(i18n::tr("linux.upd.failed")));
  }
  gtk_widget_set_visible(details, std::holds_alternative<Newer>(outcome));
}

void on_check_now(GtkButton* button, gpointer data) {
  auto* w = static_cast<CheckWidgets*>(data);
  auto* row = w->row.get<AdwActionRow>();
  auto* spinner = w->spinner.get<GtkSpinner>();
  auto* details = w->details.get<GtkWidget>();
  if (row && spinner && details) {
    gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE);
    gtk_spinner_start(spinner);
    set_subtitle(row, std::string(i18n::tr("linux.upd.checking")));
    auto run = run_manual_check(*w);
    task::spawn(std::move(run));
  }
  for (gpointer o : {static_cast<gpointer>(row), static_cast<gpointer>(spinner),
                     static_cast<gpointer>(details)}) {
    if (o) g_object_unref(o);
  }
}

void on_details_clicked(GtkButton* button, gpointer) {
  const std::optional<UpdateFeed> feed = last_found_update();
  if (!feed) return;
  AdwMessageDialog* dialog = update_dialog(*feed);
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(button));
  if (GTK_IS_WINDOW(root)) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(root));
  gtk_window_present(GTK_WINDOW(dialog));
}

void on_automatic_toggled(GObject* toggle, GParamSpec*, gpointer) {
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
  const std::string group_title = escaped(i18n::tr("linux.upd.group"));
  auto* page = ADW_PREFERENCES_PAGE(adw_preferences_page_new());
  adw_preferences_page_set_title(page, group_title.c_str());
  adw_preferences_page_set_icon_name(page, "software-update-available-symbolic");
  auto* group = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
  adw_preferences_group_set_title(group, group_title.c_str());
  if (kind == InstallKind::Flatpak) {
    adw_preferences_group_set_description(group,
                                          escaped(i18n::tr("linux.upd.flatpakHint")).c_str());
  }

  auto* automatic = ADW_ACTION_ROW(adw_action_row_new());
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(automatic),
                                escaped(i18n::tr("linux.upd.automatic")).c_str());
  set_subtitle(automatic,
               i18n::fill_placeholders(i18n::tr("linux.upd.privacy"), {host_of(request.url)}));
  GtkWidget* toggle = centred(gtk_switch_new());
  gtk_switch_set_active(GTK_SWITCH(toggle), update_check::automatic_checks_on(load_state(), kind));
  g_signal_connect(toggle, "notify::active", G_CALLBACK(on_automatic_toggled), nullptr);
  adw_action_row_add_suffix(automatic, toggle);
  adw_action_row_set_activatable_widget(automatic, toggle);
  adw_preferences_group_add(group, GTK_WIDGET(automatic));

  auto* check = ADW_ACTION_ROW(adw_action_row_new());
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(check),
                                escaped(i18n::tr("linux.upd.check")).c_str());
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
  if (const auto& found = last_found_update()) {
    set_subtitle(check, newer_text(found->version));
    gtk_widget_set_visible(details, TRUE);
  }
  g_signal_connect(details, "clicked", G_CALLBACK(on_details_clicked), nullptr);
  g_signal_connect_data(
      now, "clicked", G_CALLBACK(on_check_now),
      new CheckWidgets{Weak(check), Weak(spinner), Weak(details), Weak(now), std::move(request)},
      [](gpointer data, GClosure*) { delete static_cast<CheckWidgets*>(data); }, GConnectFlags(0));
  adw_preferences_group_add(group, GTK_WIDGET(check));
  adw_preferences_page_add(page, group);
  return page;
}

}  // namespace zv::updates
