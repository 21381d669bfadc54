// Crop: sets a crop rectangle, in PDF points, on the selected pages.
#include <array>
#include <optional>
#include <vector>

#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/view/tools/crop.h"

namespace zv::tools_panel {
namespace {

// Held weakly: the predicate may be asked after the page is gone.
struct CropWidgets {
  // The order is a contract: crop_page fills the slots by row and read_crop_fields reads them back
  // by position.
  std::array<ui::WeakRef<GtkWidget>, 4> entries;  // left, bottom, right, top
  ui::WeakRef<GtkWidget> media_box;
};

// Gives the fields only if all five widgets still exist, and nothing otherwise. The texts are
// passed on as typed; whether they form a usable rectangle is for crop_rect_valid to decide.
std::optional<tools::CropFields> read_crop_fields(const CropWidgets& w) {
  std::array<ui::ObjectRef<GtkWidget>, 4> e;
  for (std::size_t i = 0; i < 4; ++i) {
    // The strong references stay in the array until the function returns, so no entry can go away
    // between this check and the reading of its text.
    e[i] = w.entries[i].lock();
    if (!e[i]) return std::nullopt;
  }
  const ui::ObjectRef<GtkWidget> check = w.media_box.lock();
  if (!check) return std::nullopt;
  return tools::CropFields{
      .left = text_of(e[0].get()),
      .bottom = text_of(e[1].get()),
      .right = text_of(e[2].get()),
      .top = text_of(e[3].get()),
      .media_box = gtk_check_button_get_active(GTK_CHECK_BUTTON(check.get())) != FALSE};
}

}  // namespace

Run run_crop(ViewPtr view, const ApplyButton& b, GtkWidget* status, tools::CropFields fields,
             Pages pages) {
  // Fields and pages move into the closure, so the worker has its own values and reads no widget.
  return apply_tool(std::move(view), b, status,
                    [fields = std::move(fields), pages = std::move(pages)](const Snapshot& input) {
                      return tools::crop(*input, fields, pages);
                    });
}

void crop_page(GtkWidget* page, const ViewPtr& view) {
  gtk_box_append(GTK_BOX(page), scope_label(view));
  gtk_box_append(GTK_BOX(page),
                 muted_caption(ui::tr("Rectángulo en puntos PDF (72pt = 1 pulgada).")));
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  const tools::CropFields initial = tools::default_crop_box();
  // Rows follow the slot order of CropWidgets. Row 2, for example, is labelled "urx", starts with
  // the initial right edge, is stored in slot 2 and is read back as `right`. Reordering one side
  // alone would swap edges without any error.
  const std::array<std::pair<const char*, std::string>, 4> fields = {{{"llx", initial.left},
                                                                      {"lly", initial.bottom},
                                                                      {"urx", initial.right},
                                                                      {"ury", initial.top}}};
  auto widgets = std::make_shared<CropWidgets>();
  std::vector<GtkWidget*> entries;
  for (int i = 0; i < 4; ++i) {
    GtkWidget* name = muted_caption(fields[i].first);
    gtk_widget_add_css_class(name, "monospace");
    GtkWidget* entry = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(entry), fields[i].second.c_str());
    gtk_widget_set_hexpand(entry, TRUE);
    // The visible name is a separate label in the next column, so the entry needs its own for
    // assistive technology.
    ui::set_accessible_label(entry, fields[i].first);
    gtk_grid_attach(GTK_GRID(grid), name, 0, i, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), entry, 1, i, 1, 1);
    widgets->entries[static_cast<std::size_t>(i)] = ui::WeakRef<GtkWidget>(entry);
    entries.push_back(entry);
  }
  gtk_box_append(GTK_BOX(page), grid);
  GtkWidget* media_box = check_button(ui::tr("También ajustar /MediaBox"), false);
  widgets->media_box = ui::WeakRef<GtkWidget>(media_box);
  gtk_box_append(GTK_BOX(page), media_box);
  const ApplyButton b = apply_button(ui::tr("Recortar PDF"), ui::tr("Recortando…"));
  // The widgets live as long as the button that asks.
  b.set_can_apply([widgets] {
    // The texts are read afresh each time the button asks. A missing widget gives no fields, and
    // the test below then answers false without looking at a rectangle.
    const std::optional<tools::CropFields> fields = read_crop_fields(*widgets);
    return fields && crop_rect_valid(*fields);
  });
  // Hooked up after the predicate is set, so a recheck caused by an entry has the rectangle test
  // to ask.
  for (GtkWidget* entry : entries) recheck_on(entry, b);
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  ui::connect(b.button(), "clicked", view, [b, widgets, status](const ViewPtr& v, GtkButton*) {
    // Reads the entries again at the press instead of keeping what the predicate saw, and starts
    // nothing if a widget is gone. The selection is taken at the same moment; an empty one means
    // every page.
    if (std::optional<tools::CropFields> fields = read_crop_fields(*widgets)) {
      task::spawn(run_crop(v, b, status, std::move(*fields), document::selected_pages(*v)));
    }
  });
}

}  // namespace zv::tools_panel
