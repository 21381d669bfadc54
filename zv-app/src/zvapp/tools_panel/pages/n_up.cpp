// N-up: 2, 4, 6 or 9 pages on each sheet.
#include "zvlogic/view/tools/n_up.h"
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/tools/choices.h"

namespace zv::tools_panel {
namespace {

// Places several pages on each sheet, with a chosen layout, orientation, margin, gutter and
// border. A caption previews the result from the page count and the selected layout. It is
// refreshed when the layout changes and again through a load hook on the document. A click gathers
// the widgets into one settings value, and run_n_up hands it to a worker together with the page
// count of that moment.
void refresh_preview(GtkWidget* caption, GtkWidget* per_sheet, std::uint32_t pages) {
  const NUpPreview preview =
      n_up_preview(pages, gtk_drop_down_get_selected(GTK_DROP_DOWN(per_sheet)));
  gtk_label_set_text(GTK_LABEL(caption), preview.text.c_str());
  gtk_widget_set_visible(caption, preview.visible);
}

}  // namespace

Run run_n_up(ViewPtr view, const ApplyButton& b, GtkWidget* status, tools::NUpSettings settings,
             std::uint32_t page_count) {
  // The settings and the page count are captured by value, so the worker depends on no widget and
  // not on the view.
  return apply_tool(std::move(view), b, status, [settings, page_count](const Snapshot& input) {
    return tools::n_up(*input, settings, page_count);
  });
}

void n_up_page(GtkWidget* page, const ViewPtr& view) {
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("nUp.layout")));
  std::vector<std::string> layouts;
  // One item for each entry of kNUpChoices, in the same order, because the selected index is what
  // the preview and the settings work from.
  for (const std::uint32_t n : kNUpChoices) {
    layouts.push_back(i18n::fill_placeholders(i18n::tr("nUp.layoutOption"), {n}));
  }
  GtkWidget* per_sheet = labeled_dropdown(ui::tr("nUp.layout"), layouts, 0);
  gtk_box_append(GTK_BOX(page), per_sheet);
  GtkWidget* orientation = labeled_dropdown(ui::tr("nUp.orientation"),
                                            {ui::tr("nUp.portrait"), ui::tr("nUp.landscape")}, 0);
  gtk_box_append(GTK_BOX(page), orientation);
  GtkWidget* margin = nullptr;
  gtk_box_append(GTK_BOX(page), stepper_row("nUp.marginStepper", 0, 96, 4, 24, &margin));
  GtkWidget* gutter = nullptr;
  gtk_box_append(GTK_BOX(page), stepper_row("nUp.gutterStepper", 0, 48, 2, 12, &gutter));
  GtkWidget* border = check_button(ui::tr("nUp.border"), true);
  gtk_box_append(GTK_BOX(page), border);
  GtkWidget* preview = muted_caption("");
  gtk_widget_add_css_class(preview, "zv-legend");
  // Selecting the first layout above sends no change notification to this page, so the first
  // preview is made by hand.
  refresh_preview(preview, per_sheet, document::page_count(*view));
  gtk_box_append(GTK_BOX(page), preview);
  gtk_box_append(GTK_BOX(page), notice_row(ui::tr("common.rebuildWarning"), true));
  const ApplyButton b = apply_button(ui::tr("nUp.cta"), ui::tr("nUp.processing"));
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);

  // The page count is asked for again at each change and not captured, as it may differ from the
  // one seen when the page was built.
  ui::connect(per_sheet, "notify::selected", view,
              [preview](const ViewPtr& v, GObject* d, GParamSpec*) {
                refresh_preview(preview, GTK_WIDGET(d), document::page_count(*v));
              });
  // A load can change the number of pages without any change in the dropdown, which would leave
  // the caption out of date.
  document::add_load_hook(*view, page_hook(preview, view, [preview, per_sheet](const ViewPtr& v) {
    refresh_preview(preview, per_sheet, document::page_count(*v));
  }));
  ui::connect(
      b.button(), "clicked", view,
      [b, per_sheet, orientation, margin, gutter, border, status](const ViewPtr& v, GtkButton*) {
        // Both dropdowns go in as indices; n_up_settings turns them into the layout and the
        // orientation.
        const tools::NUpSettings settings = n_up_settings(
            {.per_sheet_index = gtk_drop_down_get_selected(GTK_DROP_DOWN(per_sheet)),
             .orientation_index = gtk_drop_down_get_selected(GTK_DROP_DOWN(orientation)),
             .margin = spin_value(margin),
             .gutter = spin_value(gutter),
             .border = gtk_check_button_get_active(GTK_CHECK_BUTTON(border)) != FALSE});
        task::spawn(run_n_up(v, b, status, settings, document::page_count(*v)));
      });
}

}  // namespace zv::tools_panel
