// Reorder: pages are reordered by dragging them in the rail; the page only
// says so.
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/text.h"

namespace zv::tools_panel {

void reorder_page(GtkWidget* page, const ViewPtr&) {
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("reorder.dragHint")));
}

}  // namespace zv::tools_panel
