/*
 * Puts one entry into a message dialog and returns its text when the answer is "ok". The shared
 * dialog code reads the entry while it still exists, so the text is taken from the answer and not
 * from the widget. Cancelling gives none, which keeps it apart from an empty text that was
 * accepted.
 */
#include "zvapp/dialogs/text_prompt.h"

#include "zvapp/dialogs/response.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/i18n.h"

namespace zv::dialogs {
namespace {

// Enter in the entry triggers the dialog's default response, "ok" in both prompts. The entry is in
// no dialog yet, so the focus has to wait until it is mapped.
GtkWidget* plain_entry(const std::string& text, const std::string& placeholder) {
  GtkWidget* entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
  if (!placeholder.empty()) gtk_entry_set_placeholder_text(GTK_ENTRY(entry), placeholder.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_editable_set_width_chars(GTK_EDITABLE(entry), 32);
  ui::focus_when_mapped(entry, G_PRIORITY_DEFAULT_IDLE);
  return entry;
}

}  // namespace

task::Task<std::optional<std::string>> edit_text(GtkWidget* parent, std::string heading,
                                                 std::string placeholder, std::string initial) {
  AdwMessageDialog* dialog =
      new_dialog(parent, heading, "",
                 {{"cancel", std::string(i18n::tr("unsaved.alert.cancel"))},
                  {"ok", std::string(i18n::tr("Aceptar")), ADW_RESPONSE_SUGGESTED}},
                 "ok", "cancel");
  GtkWidget* entry = plain_entry(initial, placeholder);
  adw_message_dialog_set_extra_child(dialog, entry);
  auto choosing = choose(dialog, GTK_EDITABLE(entry));
  const Answer answer = co_await std::move(choosing);
  if (answer.id != "ok") co_return std::nullopt;
  // The answer carries its text as a secret; here it is copied into an ordinary string for the
  // caller.
  co_return std::string(answer.text.view());
}

task::Task<std::optional<SecretString>> prompt_text(GtkWidget* parent, std::string heading,
                                                    std::string body, std::string initial,
                                                    std::string confirm_label, bool password) {
  AdwMessageDialog* dialog = new_dialog(parent, heading, body,
                                        {{"cancel", std::string(i18n::tr("Cancelar"))},
                                         {"ok", confirm_label, ADW_RESPONSE_SUGGESTED}},
                                        "ok", "cancel");
  GtkWidget* widget;
  if (password) {
    // The initial text is not used for a password, so this entry starts empty.
    widget = gtk_password_entry_new();
    gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(widget), TRUE);
    // Set as a property, since the password entry is not a GtkEntry and the setter used for the
    // plain one does not apply.
    g_object_set(widget, "activates-default", TRUE, nullptr);
    ui::focus_when_mapped(widget, G_PRIORITY_DEFAULT_IDLE);
  } else {
    widget = plain_entry(initial, "");
  }
  adw_message_dialog_set_extra_child(dialog, widget);
  // The password flag doubles as the request to clear the entry once it is read.
  auto choosing = choose(dialog, GTK_EDITABLE(widget), password);
  Answer answer = co_await std::move(choosing);
  if (answer.id != "ok") co_return std::nullopt;
  co_return std::move(answer.text);
}

}  // namespace zv::dialogs
