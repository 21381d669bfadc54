#include "zvapp/dialogs/alert.h"

#include "zvapp/dialogs/response.h"
#include "zvlogic/i18n.h"

namespace zv::dialogs {

void show_alert(GtkWidget* parent, std::string_view heading, std::string_view body) {
  AdwMessageDialog* dialog =
      new_dialog(parent, heading, body, {{"ok", std::string(i18n::tr("Cerrar"))}}, "ok", "ok");
  // Nobody awaits the answer; the dialog goes when it comes.
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkWindow* d, const char*, gpointer) { gtk_window_destroy(d); }),
                   nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace zv::dialogs
