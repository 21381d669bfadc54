/*
 * Looks the tool id up twice, in the catalog for the subtitle and in page_builder for the widgets,
 * and either lookup may find nothing without stopping the other.
 */
#include "zvapp/tools_panel/page.h"

#include "zvapp/tools_panel/kit.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/text.h"
#include "zvlogic/catalog.h"

namespace zv::tools_panel {

GtkWidget* build_tool_page(std::string_view tool_id, const document::ViewPtr& view) {
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_set_margin_start(page, 14);
  gtk_widget_set_margin_end(page, 14);
  gtk_widget_set_margin_top(page, 12);
  gtk_widget_set_margin_bottom(page, 14);
  if (const catalog::ToolInfo* info = catalog::tool_by_id(tool_id)) {
    gtk_box_append(GTK_BOX(page), muted_caption(ui::tr(info->subtitle_key)));
  }
  // Called after the subtitle is in the box, so widgets a builder appends land below it.
  if (const PageBuilder build = page_builder(tool_id)) build(page, view);
  // Returned with a floating reference, which the container it is added to takes over.
  return page;
}

}  // namespace zv::tools_panel
