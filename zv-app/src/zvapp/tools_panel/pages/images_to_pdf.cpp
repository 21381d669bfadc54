// Images to PDF: picked images appended to the open document as new pages,
// or made into a new document opened in a new tab.
#include "zvcore/tools/images_to_pdf.h"
#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/output_run.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/i18n.h"
#include "zvlogic/job.h"
#include "zvlogic/tools/append.h"
#include "zvlogic/view/error_text.h"
#include "zvlogic/view/tools/convert.h"

namespace zv::tools_panel {
namespace {

// Turns picked image files into pages, either at the end of the open document or in a new one. The
// mode dropdown decides the label of the button and, at the click, which way the run goes.
// run_images_to_pdf waits for the chooser and then for the files to be read. It then hands the
// images to run_append_images, or makes a separate PDF with output_job and opens it in a new tab.
void refresh_images_to_pdf_mode(const ApplyButton& b, guint selected) {
  const ImagesToPdfMode mode = images_to_pdf_mode(selected);
  set_apply_label(b, mode.label);
  ui::set_accessible_description(b.button(), mode.description);
}

}  // namespace

Run run_append_images(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                      std::vector<Bytes> images) {
  return apply_tool(std::move(view), b, status,
                    [images = std::move(images)](const Snapshot& input) {
                      return tools::append_images(*input, images);
                    });
}

Run run_images_to_pdf(ViewPtr view, ApplyButton b, GtkWidget* status_widget, bool append,
                      ImagesToPdfWorker worker) {
  // The raw pointer is only sure to be valid until the first wait, so the status line is held from
  // the start; held does the same for the button.
  const auto status = ui::ObjectRef<GtkWidget>::share(status_widget);
  const auto held = b.keep();
  // While the chooser is open only this weak reference is kept. read_picked takes it and returns a
  // usable view together with the files.
  const WeakView weak = view;
  // Kept for a new tab whose window closes before the tab is made.
  const document::NewTabOpener open_beside = document::new_tab_opener(*view);
  // The folder is read from the view before the view is released below; true allows several files.
  auto choosing = files::choose_open_files(b.button(), files::FileKind::Images,
                                           document::document_dir(*view), true);
  view.reset();
  std::vector<std::filesystem::path> paths = co_await std::move(choosing);
  // A cancelled choice ends the run with no message and with the button never set busy.
  if (paths.empty()) co_return;
  auto reading = read_picked(std::move(paths), weak, status);
  std::optional<PickedFiles> read = co_await std::move(reading);
  if (!read) co_return;
  view = std::move(read->view);
  std::vector<Bytes> images = files::contents_of(std::move(read->files));
  if (append) {
    // The worker gets the images by move, and this coroutine waits for the whole run, so status
    // and held outlast it.
    auto appending = run_append_images(view, b, status.get(), std::move(images));
    co_await std::move(appending);
    co_return;
  }

  // A new document: the open one is neither read nor changed.
  set_busy(b, true);
  // The page's click handler passes no worker; the PDF is then made by images_to_pdf. A caller can
  // supply another one.
  if (!worker) {
    worker = [](std::vector<Bytes> list) { return images_to_pdf::images_to_pdf(list); };
  }
  // The lambda is mutable because it moves the images out of itself, so it can be called once
  // only.
  auto making = output_job<Bytes>(
      b, status.get(), [worker = std::move(worker), images = std::move(images)]() mutable {
        return worker(std::move(images));
      });
  std::optional<Bytes> made = co_await std::move(making);
  if (!made) co_return;
  auto opening = open_beside(view, std::move(*made));
  const bool opened = co_await std::move(opening);
  // The engine may refuse the bytes (the alert said so): no success then.
  if (opened) set_status(status.get(), i18n::tr("PDF creado a partir de las imágenes."), true);
}

void images_to_pdf_page(GtkWidget* page, const ViewPtr& view) {
  GtkWidget* mode = labeled_dropdown(
      ui::tr("imagesToPdf.mode.picker"),
      {ui::tr("imagesToPdf.mode.append"), ui::tr("imagesToPdf.mode.newDocument")}, 0);
  gtk_box_append(GTK_BOX(page), mode);
  const ApplyButton b =
      apply_button(ui::tr("imagesToPdf.action.append"), ui::tr("common.applying"));
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  // The dropdown starts at index 0 without sending a change notification, so the label and
  // description are set by hand once.
  refresh_images_to_pdf_mode(b, 0);
  ui::connect(mode, "notify::selected", b.button(), [b](GtkWidget*, GObject* d, GParamSpec*) {
    refresh_images_to_pdf_mode(b, gtk_drop_down_get_selected(GTK_DROP_DOWN(d)));
  });
  ui::connect(b.button(), "clicked", view, [b, mode, status](const ViewPtr& v, GtkButton*) {
    // The mode is fixed at the click; switching the dropdown while the chooser is open does not
    // change this run.
    const bool append = images_to_pdf_mode(gtk_drop_down_get_selected(GTK_DROP_DOWN(mode))).append;
    task::spawn(run_images_to_pdf(v, b, status, append));
  });
}

}  // namespace zv::tools_panel
