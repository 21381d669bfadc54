// Page numbers: a template such as "{page} / {total}" stamped on the pages.
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/tools/options.h"
#include "zvlogic/view/tools/stamping.h"

namespace zv::tools_panel {

// The settings and the page list are moved into the closure because apply_tool calls it on a
// worker thread, after the click handler's locals are gone. The closure holds no widget, so
// everything it needs must be read beforehand.
Run run_page_numbers(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                     tools::PageNumbersSettings settings, Pages pages) {
  return apply_tool(
      std::move(view), b, status,
      [settings = std::move(settings), pages = std::move(pages)](const Snapshot& input) {
        return tools::page_numbers(*input, settings, pages);
      });
}

void page_numbers_page(GtkWidget* page, const ViewPtr& view) {
  gtk_box_append(GTK_BOX(page), scope_label(view));
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("Plantilla")));
  GtkWidget* entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(entry), "{page} / {total}");
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "{page} / {total}");
  ui::set_accessible_label(entry, ui::tr("Plantilla"));
  gtk_box_append(GTK_BOX(page), entry);
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("Posición")));
  std::vector<std::string> positions;
  for (const auto& row : tools::kStampPositions) positions.push_back(ui::tr(row.label_key));
  // The labels follow the order of kStampPositions and the handler passes on the raw selected
  // index, so sorting or filtering them here would stamp at another position. The 5 counts from
  // zero: the sixth row starts selected.
  GtkWidget* position = labeled_dropdown(ui::tr("Posición"), positions, 5);
  gtk_box_append(GTK_BOX(page), position);
  GtkWidget* size = nullptr;
  // Runs from 6 to 36 in steps of 1, starting at 11. The call fills `size`, which the click
  // handler captures by value, so it must come before the connect.
  gtk_box_append(GTK_BOX(page), stepper_row("common.fontSizeStepper", 6, 36, 1, 11, &size));
  const ApplyButton b = apply_button(ui::tr("Numerar páginas"), ui::tr("Numerando…"));
  b.set_can_apply(entry_not_empty(entry));
  recheck_on(entry, b);
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  ui::connect(
      b.button(), "clicked", view,
      [b, entry, position, size, status](const ViewPtr& v, GtkButton*) {
        // Template, position, size and selected pages are all read at the press; later edits don't
        // reach a run already started.
        tools::PageNumbersSettings settings = page_numbers_settings(
            text_of(entry), gtk_drop_down_get_selected(GTK_DROP_DOWN(position)), spin_value(size));
        task::spawn(
            run_page_numbers(v, b, status, std::move(settings), document::selected_pages(*v)));
      });
}

}  // namespace zv::tools_panel
