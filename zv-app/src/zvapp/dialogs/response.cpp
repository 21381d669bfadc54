/*
 * Builds message dialogs and turns their response signal into an awaitable answer. The awaiting
 * coroutine holds the receiving end of a channel and the signal handler the sending end. The
 * handler reads the entry, sends the answer and only then destroys the dialog. If the sender goes
 * without sending, the coroutine falls back to the close response.
 */
#include "zvapp/dialogs/response.h"

namespace zv::dialogs {
namespace {

// Lives as long as the signal connection, whose destroy notify deletes it.
struct Pending {
  task::Sender<Answer> tx;
  GtkEditable* entry = nullptr;  // owned by the dialog
  bool clear_entry = false;
};

void on_response(AdwMessageDialog* dialog, const char* response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  Answer answer{response ? response : "", {}};
  if (pending->entry) {
    // The text is copied out first, as clearing the entry would lose it.
    answer.text = SecretString(gtk_editable_get_text(pending->entry));
    if (pending->clear_entry) gtk_editable_set_text(pending->entry, "");
  }
  // Sent before the dialog is destroyed, since its end also frees the sender and an empty channel
  // would read as the close response.
  pending->tx.send(std::move(answer));
  // The entry outlives its window a little: a password entry finalized
  // before the window still has a handler on it.
  if (pending->entry) {
    // The source holds an extra reference; its callback only ends it, and GLib then drops that
    // reference.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
        g_object_ref(pending->entry), g_object_unref);
  }
  gtk_window_destroy(GTK_WINDOW(dialog));
}

}  // namespace

AdwMessageDialog* new_dialog(GtkWidget* parent, std::string_view heading, std::string_view body,
                             const std::vector<Response>& responses, std::string_view default_id,
                             std::string_view close_id) {
  GtkRoot* root = parent ? gtk_widget_get_root(parent) : nullptr;
  // A parent outside any window has a null root, which fails this check and leaves the dialog
  // without a transient parent.
  GtkWindow* window = GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
  const std::string h(heading);
  const std::string b(body);
  auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(window, h.c_str(), nullptr));
  if (!b.empty()) adw_message_dialog_set_body(dialog, b.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // Closing only hides: the response handler destroys it once the answer is read.
  gtk_window_set_hide_on_close(GTK_WINDOW(dialog), TRUE);
  for (const Response& r : responses) {
    adw_message_dialog_add_response(dialog, r.id.c_str(), r.label.c_str());
    adw_message_dialog_set_response_appearance(dialog, r.id.c_str(), r.appearance);
  }
  adw_message_dialog_set_default_response(dialog, std::string(default_id).c_str());
  adw_message_dialog_set_close_response(dialog, std::string(close_id).c_str());
  return dialog;
}

task::Task<Answer> choose(AdwMessageDialog* dialog, GtkEditable* entry, bool clear_entry) {
  // Copied before waiting, because the dialog may be gone when the fallback below needs it.
  const std::string close_id = adw_message_dialog_get_close_response(dialog);
  auto [tx, rx] = task::channel<Answer>();
  // The handler owns the sending end; it goes with the dialog.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), new Pending{std::move(tx), entry, clear_entry},
      [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
  std::optional<Answer> answer = co_await std::move(rx);
  if (!answer) co_return Answer{close_id, {}};
  co_return std::move(*answer);
}

}  // namespace zv::dialogs
