// PDF to images: the pages in scope written as PNG or JPEG files into a
// chosen folder, never over an existing file.
#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/tools_panel/output_run.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvlogic/i18n.h"
#include "zvlogic/job.h"
#include "zvlogic/tools/output.h"
#include "zvlogic/view/error_text.h"
#include "zvlogic/view/tools/convert.h"

namespace zv::tools_panel {
namespace {

// The export's answer: the files written, or the failure as the page shows
// it (a file that cannot be written says why, as saving a document does).
using Exported = std::expected<std::size_t, std::string>;

Exported export_images(const Snapshot& input, const Pages& pages, std::uint32_t dpi, bool jpeg,
                       const std::filesystem::path& folder, const std::string& stem) {
  auto written = tools::export_page_images(
      *input, pages, dpi, jpeg ? pdfium::PageImageFormat::Jpeg : pdfium::PageImageFormat::Png,
      folder, stem);
  if (written) return *written;
  if (const auto* io = std::get_if<tools::IoError>(&written.error())) {
    return std::unexpected(files::write_failure_text(*io));
  }
  return std::unexpected(engine_error_text(std::get<CoreError>(written.error())));
}

}  // namespace

Run run_pdf_to_images(ViewPtr view, ApplyButton b, GtkWidget* status_widget, std::uint32_t dpi,
                      bool jpeg) {
  const auto status = ui::ObjectRef<GtkWidget>::share(status_widget);
  const auto held = b.keep();
  const WeakView weak = view;
  auto choosing = files::choose_folder(b.button(), document::document_dir(*view));
  view.reset();
  std::optional<std::filesystem::path> folder = co_await std::move(choosing);
  if (!folder) co_return;
  view = document::lock_owner(weak);
  if (!view) co_return;
  const Pages pages =
      tools::effective_pages(document::selected_pages(*view), document::page_count(*view));
  const std::string stem = document::base_name(*view);
  set_busy(b, true);
  gtk_widget_set_visible(status.get(), FALSE);
  auto asking = document::inspection_input(std::move(view));
  std::optional<Snapshot> input = co_await std::move(asking);
  // Declined, or the decryption failed: nothing more, not even a status.
  if (!input || !*input) {
    set_busy(b, false);
    co_return;
  }
  auto exporting = task::run_job<Exported>([input = std::move(*input), pages, dpi, jpeg,
                                            folder = *folder, stem]() -> task::JobResult<Exported> {
    return export_images(input, pages, dpi, jpeg, folder, stem);
  });
  task::JobResult<Exported> exported = co_await std::move(exporting);
  set_busy(b, false);
  if (!exported) {
    show_failure(status.get(), nullptr);
  } else if (!*exported) {
    set_status(status.get(), exported->error(), false);
  } else {
    set_status(status.get(), pages_exported_message(pages.size(), files::display_name(*folder)),
               true);
  }
}

void pdf_to_images_page(GtkWidget* page, const ViewPtr& view) {
  gtk_box_append(GTK_BOX(page), scope_label(view));
  GtkWidget* spin = nullptr;
  gtk_box_append(GTK_BOX(page),
                 stepper_row("pdfToImages.resolutionStepper", 72, 300, 6, 150, &spin));
  // The field shows the resolution the export uses: a typed fraction goes
  // as the export drops it (151.7 reads 151, not a rounded 152).
  ui::connect(spin, "value-changed", spin, [](GtkWidget* self, GtkSpinButton*) {
    const double typed = gtk_spin_button_get_value(GTK_SPIN_BUTTON(self));
    const double used = export_dpi(typed);
    if (used != typed) gtk_spin_button_set_value(GTK_SPIN_BUTTON(self), used);
  });
  GtkWidget* format = labeled_dropdown(ui::tr("Formato"), {"PNG", "JPEG"}, 0);
  gtk_box_append(GTK_BOX(page), format);
  gtk_box_append(GTK_BOX(page),
                 muted_caption(ui::tr("Se te pedirá elegir una carpeta de destino.")));
  const ApplyButton b = apply_button(ui::tr("Exportar imágenes…"), ui::tr("Renderizando…"));
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  ui::connect(b.button(), "clicked", view, [b, spin, format, status](const ViewPtr& v, GtkButton*) {
    const std::uint32_t dpi = export_dpi(spin_value(spin));
    const bool jpeg = gtk_drop_down_get_selected(GTK_DROP_DOWN(format)) == 1;
    task::spawn(run_pdf_to_images(v, b, status, dpi, jpeg));
  });
}

}  // namespace zv::tools_panel
