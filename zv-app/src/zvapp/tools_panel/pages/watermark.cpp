// Watermark: a large, translucent text across the pages.
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/view/tools/stamping.h"

namespace zv::tools_panel {

Run run_watermark(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                  tools::WatermarkSettings settings, Pages pages) {
  return apply_tool(
      std::move(view), b, status,
      [settings = std::move(settings), pages = std::move(pages)](const Snapshot& input) {
        return tools::watermark(*input, settings, pages);
      });
}

void watermark_page(GtkWidget* page, const ViewPtr& view) {
  gtk_box_append(GTK_BOX(page), scope_label(view));
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("Texto")));
  const std::string text = ui::tr("watermark.defaultText");
  GtkWidget* entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), text.c_str());
  ui::set_accessible_label(entry, ui::tr("Texto"));
  gtk_box_append(GTK_BOX(page), entry);
  GtkWidget* size = nullptr;
  gtk_box_append(GTK_BOX(page), stepper_row("common.fontSizeStepper", 8, 120, 2, 48, &size));
  GtkWidget* opacity = nullptr;
  gtk_box_append(GTK_BOX(page), slider_group("watermark.opacityLabel", CaptionNumber::Percent, 0.05,
                                             1.0, 0.05, 0.3, &opacity));
  GtkWidget* custom = check_button(ui::tr("Rotación personalizada"), false);
  gtk_box_append(GTK_BOX(page), custom);
  GtkWidget* angle = nullptr;
  GtkWidget* angle_row = stepper_row("watermark.angleStepper", -180, 180, 5, 45, &angle);
  visibility_follows(custom, angle_row);
  gtk_box_append(GTK_BOX(page), angle_row);
  const ApplyButton b = apply_button(ui::tr("Aplicar marca de agua"), ui::tr("common.applying"));
  b.set_can_apply(entry_not_empty(entry));
  recheck_on(entry, b);
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  ui::connect(
      b.button(), "clicked", view,
      [b, entry, size, opacity, custom, angle, status](const ViewPtr& v, GtkButton*) {
        // A hidden angle row is not read: the tool's own slant applies.
        const bool turned = gtk_check_button_get_active(GTK_CHECK_BUTTON(custom)) != FALSE;
        tools::WatermarkSettings settings = watermark_settings(
            text_of(entry), spin_value(size), gtk_range_get_value(GTK_RANGE(opacity)),
            turned ? std::optional<double>(spin_value(angle)) : std::nullopt);
        task::spawn(run_watermark(v, b, status, std::move(settings), document::selected_pages(*v)));
      });
}

}  // namespace zv::tools_panel
