// Unlock: removes the document's password with the one typed here.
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
  b.set_can_apply(entry_not_empty(entry));
  recheck_on(entry, b);
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  ui::connect(b.button(), "clicked", view, [b, entry, status](const ViewPtr& v, GtkButton*) {
    task::spawn(run_unlock(v, b, status, take_password(entry)));
  });
}

}  // namespace zv::tools_panel
