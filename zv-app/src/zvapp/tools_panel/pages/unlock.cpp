// Unlock: removes the document's password with the one typed here.
#include <memory>

#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"

namespace zv::tools_panel {

Run run_unlock(ViewPtr view, const ApplyButton& b, GtkWidget* status, SecretString password) {
  // The typed password is what unlocks: no offer to remove it first, and
  // the decrypted bytes open without one.
  return apply_tool(
      std::move(view), b, status,
      [password = std::move(password)](const Snapshot& input) {
        return tools::unlock(*input, password);
      },
      ApplyOptions{.reload_password = std::nullopt, .use_current_bytes = true});
}

void unlock_page(GtkWidget* page, const ViewPtr& view) {
  GtkWidget* entry = password_entry("••••••••", ui::tr("unlock.currentPassword"));
  gtk_box_append(GTK_BOX(page), entry);
  const ApplyButton b = apply_button(ui::tr("Desbloquear PDF"), ui::tr("Descifrando…"));
  // A document protected only by an owner password opened without a
  // prompt: the empty entry is its password, and unlocks it.
  auto empty_unlocks = std::make_shared<bool>(document::protected_without_prompt(*view));
  b.set_can_apply(
      [typed = entry_not_empty(entry), empty_unlocks] { return *empty_unlocks || typed(); });
  recheck_on(entry, b);
  document::add_load_hook(*view, page_hook(b.button(), view, [b, empty_unlocks](const ViewPtr& v) {
    *empty_unlocks = document::protected_without_prompt(*v);
    refresh_apply_sensitivity(b);
  }));
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  ui::connect(b.button(), "clicked", view, [b, entry, status](const ViewPtr& v, GtkButton*) {
    task::spawn(run_unlock(v, b, status, take_password(entry)));
  });
}

}  // namespace zv::tools_panel
