/*
 * Builds and presents the preferences window around the updates page, tied to the window that
 * holds the given widget.
 */
#include "zvapp/preferences/preferences.h"

#include "zvapp/updates/page.h"
#include "zvlogic/i18n.h"

namespace zv::preferences {

AdwPreferencesWindow* show_preferences(GtkWidget* parent) {
  auto* window = ADW_PREFERENCES_WINDOW(adw_preferences_window_new());
  gtk_window_set_title(GTK_WINDOW(window), std::string(i18n::tr("linux.prefs.title")).c_str());
  GtkRoot* root = parent ? gtk_widget_get_root(parent) : nullptr;
  // False for null too, so without a parent window this one is neither transient nor modal.
  if (GTK_IS_WINDOW(root)) {
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(root));
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  }
  adw_preferences_window_add(window, updates::preferences_page());
  gtk_window_present(GTK_WINDOW(window));
  return window;
}

}  // namespace zv::preferences
