// Compress: the compacting re-save, and on request photos brought down to a
// resolution.
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/tools/choices.h"

namespace zv::tools_panel {
namespace {

// Takes a position in the list of choices, not a resolution; dpi_choice turns it into the number
// that fills the placeholder.
std::string resolution_text(guint index) {
  return i18n::fill_placeholders(i18n::tr("compress.images.resolution"), {dpi_choice(index)});
}

// The drop-down is read only while the box is ticked, so a resolution picked earlier has no effect
// once the tick is taken off.
tools::CompressMode chosen_mode(GtkWidget* shrink, GtkWidget* dpi) {
  if (!gtk_check_button_get_active(GTK_CHECK_BUTTON(shrink))) return tools::CompressOptimize{};
  return tools::CompressImages{dpi_choice(gtk_drop_down_get_selected(GTK_DROP_DOWN(dpi)))};
}

}  // namespace

Run run_compress(ViewPtr view, const ApplyButton& b, GtkWidget* status, tools::CompressMode mode) {
  // The mode is captured by value: the worker thread never touches the widgets it was read from.
  return apply_tool(std::move(view), b, status,
                    [mode](const Snapshot& input) { return tools::compress(*input, mode); });
}

void compress_page(GtkWidget* page, const ViewPtr& view) {
  GtkWidget* shrink = check_button(ui::tr("compress.images.toggle"), false);
  gtk_box_append(GTK_BOX(page), shrink);
  GtkWidget* photos = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget* caption = muted_caption(resolution_text(kDpiDefault));
  std::vector<std::string> items;
  // Items keep the order of kDpiChoices, so the selected position can be handed to dpi_choice as
  // it is. kDpiDefault is such a position too, which is why it serves both the text and the
  // initial selection.
  for (const std::uint32_t d : kDpiChoices) items.push_back(std::to_string(d));
  GtkWidget* dpi = labeled_dropdown(resolution_text(kDpiDefault), items, kDpiDefault);
  GtkWidget* hint = muted_caption(ui::tr("compress.images.hint"));
  gtk_widget_add_css_class(hint, "zv-legend");
  gtk_box_append(GTK_BOX(photos), caption);
  gtk_box_append(GTK_BOX(photos), dpi);
  gtk_box_append(GTK_BOX(photos), hint);
  visibility_follows(shrink, photos);
  gtk_box_append(GTK_BOX(page), photos);
  // The resolution is part of the caption and of the accessible label, so both have to be written
  // again on each selection or they would go on naming the previous one.
  ui::connect(dpi, "notify::selected", caption, [](GtkWidget* c, GObject* d, GParamSpec*) {
    const std::string text = resolution_text(gtk_drop_down_get_selected(GTK_DROP_DOWN(d)));
    gtk_label_set_text(GTK_LABEL(c), text.c_str());
    ui::set_accessible_label(GTK_WIDGET(d), text);
  });
  const ApplyButton b = apply_button(ui::tr("Comprimir PDF"), ui::tr("common.applying"));
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  ui::connect(b.button(), "clicked", view, [b, shrink, dpi, status](const ViewPtr& v, GtkButton*) {
    // The choice is read at the press, before the run starts; later changes to the page do not
    // affect it.
    task::spawn(run_compress(v, b, status, chosen_mode(shrink, dpi)));
  });
}

}  // namespace zv::tools_panel
