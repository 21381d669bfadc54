// Header and footer: one line of text at the top and one at the bottom.
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/tools/options.h"
#include "zvlogic/view/tools/stamping.h"

namespace zv::tools_panel {
namespace {

// Lets the user put a line of text at the top and bottom of the pages in scope. The page builds
// two entries, each with its own alignment, and one font size shared by both bands. The button is
// usable while at least one entry has text. On a click the widgets are read into a settings value,
// and run_header_footer passes it with the selected pages to a worker run by apply_tool.
GtkWidget* band_entry(const char* placeholder, const char* label) {
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), ui::tr(placeholder).c_str());
  ui::set_accessible_label(entry, ui::tr(label));
  return entry;
}

// The items follow the order of tools::kAlignments, and the selected index alone is what
// header_footer_settings receives, so the rows must not be reordered here. Index 1 is selected at
// first.
GtkWidget* alignment_dropdown() {
  std::vector<std::string> items;
  for (const auto& row : tools::kAlignments) items.push_back(ui::tr(row.label_key));
  return labeled_dropdown(ui::tr("Alineación"), items, 1);
}

}  // namespace

Run run_header_footer(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                      tools::HeaderFooterSettings settings, Pages pages) {
  // Settings and pages are moved into the worker, which therefore touches no widget while it runs.
  return apply_tool(
      std::move(view), b, status,
      [settings = std::move(settings), pages = std::move(pages)](const Snapshot& input) {
        return tools::header_footer(*input, settings, pages);
      });
}

void header_footer_page(GtkWidget* page, const ViewPtr& view) {
  gtk_box_append(GTK_BOX(page), scope_label(view));
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("Cabecera")));
  GtkWidget* header = band_entry("(vacío = sin cabecera)", "Cabecera");
  gtk_box_append(GTK_BOX(page), header);
  GtkWidget* header_align = alignment_dropdown();
  gtk_box_append(GTK_BOX(page), header_align);
  gtk_box_append(GTK_BOX(page), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("Pie")));
  GtkWidget* footer = band_entry("(vacío = sin pie)", "Pie");
  gtk_box_append(GTK_BOX(page), footer);
  GtkWidget* footer_align = alignment_dropdown();
  gtk_box_append(GTK_BOX(page), footer_align);
  GtkWidget* size = nullptr;
  // stepper_row returns the row to append and hands the inner control back through size, for
  // spin_value to read at the click.
  gtk_box_append(GTK_BOX(page), stepper_row("common.fontSizeStepper", 6, 36, 1, 10, &size));
  const ApplyButton b = apply_button(ui::tr("Aplicar"), ui::tr("common.applying"));
  // One filled band is enough: an empty header with the footer "Draft" enables the button, two
  // empty entries do not. Both entries trigger the check because either can change the answer.
  b.set_can_apply(either_entry_not_empty(header, footer));
  recheck_on(header, b);
  recheck_on(footer, b);
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  ui::connect(
      b.button(), "clicked", view,
      [b, header, header_align, footer, footer_align, size, status](const ViewPtr& v, GtkButton*) {
        // An empty band goes as empty text: no such band.
        tools::HeaderFooterSettings settings = header_footer_settings(
            text_of(header), gtk_drop_down_get_selected(GTK_DROP_DOWN(header_align)),
            text_of(footer), gtk_drop_down_get_selected(GTK_DROP_DOWN(footer_align)),
            spin_value(size));
        task::spawn(
            run_header_footer(v, b, status, std::move(settings), document::selected_pages(*v)));
      });
}

}  // namespace zv::tools_panel
