// Protect: encrypts the document with a user password and an optional owner
// password; the tab reopens it with the user password.
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"

namespace zv::tools_panel {

Run run_protect(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                tools::ProtectSettings settings) {
  // The user password is copied before `settings` is moved into the closure below; in the other
  // order the reload would get a moved-from value. One copy goes to the worker for the encryption,
  // the other to apply_tool for reopening the result.
  ApplyOptions options{.reload_password = settings.user_password};
  return apply_tool(
      std::move(view), b, status,
      [settings = std::move(settings)](const Snapshot& input) {
        return tools::protect(*input, settings);
      },
      std::move(options));
}

void protect_page(GtkWidget* page, const ViewPtr& view) {
  const std::string user_label = ui::tr("Contraseña de usuario (obligatoria)");
  const std::string owner_label = ui::tr("Contraseña de propietario (opcional)");
  gtk_box_append(GTK_BOX(page), muted_caption(user_label));
  GtkWidget* user = password_entry("••••••••", user_label);
  gtk_box_append(GTK_BOX(page), user);
  gtk_box_append(GTK_BOX(page), muted_caption(owner_label));
  GtkWidget* owner = password_entry(ui::tr("igual que la de usuario"), owner_label);
  gtk_box_append(GTK_BOX(page), owner);
  const ApplyButton b = apply_button(ui::tr("Proteger PDF"), ui::tr("Cifrando…"));
  // Only the user password gates the button, and recheck_on tests it again as that entry changes.
  // The owner entry may stay empty, so it has no part in the check.
  b.set_can_apply(entry_not_empty(user));
  recheck_on(user, b);
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  // The view reaches the handler as `v` instead of being captured, so the closure adds no owner of
  // its own to the tab.
  ui::connect(b.button(), "clicked", view, [b, user, owner, status](const ViewPtr& v, GtkButton*) {
    tools::ProtectSettings settings{.user_password = take_password(user),
                                    .owner_password = take_password(owner)};
    task::spawn(run_protect(v, b, status, std::move(settings)));
  });
}

}  // namespace zv::tools_panel
