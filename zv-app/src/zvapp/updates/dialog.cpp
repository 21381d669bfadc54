/*
 * Builds the update dialog from the widget-free model and finds a moment to show it.
 * present_update_dialog tries the active window and, while that is missing or occupied by a modal
 * dialog, arms a timer that calls it again with one attempt fewer. The dialog's response handler
 * opens the chosen link and destroys the dialog.
 */
#include "zvapp/updates/dialog.h"

#include "zvapp/files/uri.h"
#include "zvapp/ui/connect.h"
#include "zvapp/updates/dialog_model.h"

namespace zv::updates {
namespace {

// The dialog's own copy of what it offers, freed with the signal closure, so the caller's feed may
// go away first.
struct Opened {
  UpdateFeed feed;
  InstallKind kind;
};

void on_update_response(AdwMessageDialog* dialog, const char* response, gpointer data) {
  const auto* opened = static_cast<const Opened*>(data);
  // A null response is read as an empty id, which, like "close", has no link.
  if (auto link = response_link(opened->feed, opened->kind, response ? response : "")) {
    files::open_uri(gtk_window_get_transient_for(GTK_WINDOW(dialog)), *link);
  }
  gtk_window_destroy(GTK_WINDOW(dialog));
}

}  // namespace

AdwMessageDialog* update_dialog(const UpdateFeed& feed, InstallKind kind) {
  const DialogModel model = dialog_model(feed, kind);
  auto* dialog = ADW_MESSAGE_DIALOG(
      adw_message_dialog_new(nullptr, model.heading.c_str(), model.body.c_str()));
  for (const DialogResponse& r : model.responses) {
    adw_message_dialog_add_response(dialog, r.id.c_str(), r.label.c_str());
    if (r.suggested) {
      adw_message_dialog_set_response_appearance(dialog, r.id.c_str(), ADW_RESPONSE_SUGGESTED);
    }
  }
  adw_message_dialog_set_default_response(dialog, "close");
  adw_message_dialog_set_close_response(dialog, "close");
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_hide_on_close(GTK_WINDOW(dialog), TRUE);  // the response destroys it
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_update_response), new Opened{feed, kind},
      [](gpointer data, GClosure*) { delete static_cast<Opened*>(data); }, GConnectFlags(0));
  return dialog;
}

bool shows_dialog(GtkWindow* window) {
  GListModel* toplevels = gtk_window_get_toplevels();
  const guint n = g_list_model_get_n_items(toplevels);
  for (guint i = 0; i < n; ++i) {
    auto* other = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    const bool showing = other != window && gtk_widget_get_visible(GTK_WIDGET(other)) &&
                         gtk_window_get_modal(other) &&
                         gtk_window_get_transient_for(other) == window;
    // The list model hands out a reference with the item, so it is dropped once the comparisons
    // are done.
    g_object_unref(other);
    if (showing) return true;
  }
  return false;
}

void present_update_dialog(GtkApplication* app, UpdateFeed feed, int attempts,
                           std::chrono::milliseconds delay) {
  GtkWindow* window = gtk_application_get_active_window(app);
  // A missing window counts as busy. A window that is not an AdwApplicationWindow is not searched
  // for dialogs and counts as free.
  const bool busy =
      window == nullptr || (ADW_IS_APPLICATION_WINDOW(window) && shows_dialog(window));
  if (!busy) {
    AdwMessageDialog* dialog = update_dialog(feed);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), window);
    gtk_window_present(GTK_WINDOW(dialog));
    return;
  }
  // With 20 further attempts 30 seconds apart, the last try comes about ten minutes after the
  // first.
  if (attempts <= 0) return;  // the notification and "update-details" still lead to it
  ui::add_timeout(delay, app, [feed = std::move(feed), attempts, delay](GtkApplication* a) mutable {
    present_update_dialog(a, std::move(feed), attempts - 1, delay);
  });
}

}  // namespace zv::updates
