/*
 * Asks a question in a message dialog and reduces the answer's id to a bool. Any id that is not an
 * explicit yes counts as no, which covers closing the dialog, since "cancel" is the close
 * response.
 */
#include "zvapp/dialogs/confirm.h"

#include "zvapp/dialogs/response.h"
#include "zvlogic/i18n.h"

namespace zv::dialogs {

task::Task<bool> confirm_remove_encryption(GtkWidget* parent) {
  // Enter picks "remove" and Escape gives "cancel".
  AdwMessageDialog* dialog = new_dialog(
      parent, i18n::tr("doc.encrypted.removeTitle"), i18n::tr("doc.encrypted.removeMessage"),
      {{"cancel", std::string(i18n::tr("Cancelar"))},
       {"remove", std::string(i18n::tr("doc.encrypted.removeButton")), ADW_RESPONSE_SUGGESTED}},
      "remove", "cancel");
  auto choosing = choose(dialog);
  const Answer answer = co_await std::move(choosing);
  co_return answer.id == "remove";
}

task::Task<bool> confirm_unsaved(GtkWindow* window, std::string display_name,
                                 std::function<task::Task<bool>()> save) {
  const std::string heading =
      i18n::fill_placeholders(i18n::tr("unsaved.alert.title"), {display_name});
  AdwMessageDialog* dialog = new_dialog(
      window ? GTK_WIDGET(window) : nullptr, heading, i18n::tr("unsaved.alert.message"),
      {{"cancel", std::string(i18n::tr("unsaved.alert.cancel"))},
       {"discard", std::string(i18n::tr("unsaved.alert.dontSave")), ADW_RESPONSE_DESTRUCTIVE},
       {"save", std::string(i18n::tr("unsaved.alert.save")), ADW_RESPONSE_SUGGESTED}},
      "save", "cancel");
  auto choosing = choose(dialog);
  const Answer answer = co_await std::move(choosing);
  if (answer.id == "discard") co_return true;
  // Cancelling returns before the save step is ever called.
  if (answer.id != "save") co_return false;
  // The save's own result decides: if it gives false, the answer is no and the document stays
  // open.
  auto saving = save();
  const bool saved = co_await std::move(saving);
  co_return saved;
}

}  // namespace zv::dialogs
