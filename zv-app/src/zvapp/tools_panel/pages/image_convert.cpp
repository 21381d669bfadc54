// Image conversion works on image files in a window of its own; the page
// says so and opens it.
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/text.h"

namespace zv::tools_panel {

void image_convert_page(GtkWidget* page, const ViewPtr&) {
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("imageConvert.notAboutThisPdf")));
  // No handler and never busy: the button is the application action's, and
  // is insensitive while the action is off.
  const ApplyButton b = apply_button(ui::tr("imageConvert.openWindow"), ui::tr("common.applying"));
  gtk_actionable_set_action_name(GTK_ACTIONABLE(b.button()), "app.image-convert");
  gtk_box_append(GTK_BOX(page), b.button());
}

}  // namespace zv::tools_panel
