// Split: the document's own extract and delete actions for the pages
// selected in the rail, on a page of their own.
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"

namespace zv::tools_panel {
namespace {

// A link bound to a document action: insensitive while the action is off.
GtkWidget* action_link(const std::string& label, const char* action,
                       const std::string& description) {
  GtkWidget* link = link_button(label);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(link), action);
  ui::set_accessible_description(link, description);
  return link;
}

}  // namespace

void split_page(GtkWidget* page, const ViewPtr& view) {
  gtk_box_append(GTK_BOX(page), scope_label(view));
  gtk_box_append(GTK_BOX(page),
                 action_link(ui::tr("Extraer páginas seleccionadas"), "doc.extract-pages",
                             ui::tr("split.extractDescription")));
  GtkWidget* remove = action_link(ui::tr("Borrar páginas seleccionadas"), "doc.delete-pages",
                                  ui::tr("split.deleteDescription"));
  gtk_widget_add_css_class(remove, "zv-danger");
  gtk_box_append(GTK_BOX(page), remove);
}

}  // namespace zv::tools_panel
