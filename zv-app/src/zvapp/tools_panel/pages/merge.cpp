// Merge: other PDFs appended after the open document's pages.
#include <numeric>

#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/tools/append.h"

namespace zv::tools_panel {
namespace {

// Adds the pages of other PDFs after those of the open document. A click spawns this coroutine,
// which waits for the chooser, then for the files to be read, and passes their contents to
// run_merge. The view is released while the chooser is open and comes back from read_picked, so
// the steps must stay in this order.
task::Task<void> pick_merge_files(ViewPtr view, ApplyButton b, ui::ObjectRef<GtkWidget> status) {
  const WeakView weak = view;
  GtkWidget* parent = b.button();
  auto choosing =
      files::choose_open_files(parent, files::FileKind::Pdf, document::document_dir(*view), true);
  view.reset();
  std::vector<std::filesystem::path> paths = co_await std::move(choosing);
  if (paths.empty()) co_return;
  auto reading = read_picked(std::move(paths), weak, status);
  std::optional<PickedFiles> read = co_await std::move(reading);
  if (!read) co_return;
  std::vector<Bytes> pdfs = files::contents_of(std::move(read->files));
  auto running = run_merge(read->view, b, status.get(), std::move(pdfs));
  co_await std::move(running);
}

}  // namespace

Run run_merge(ViewPtr view, const ApplyButton& b, GtkWidget* status, std::vector<Bytes> pdfs) {
  // The document's own pages stay as they were, in front of the others.
  document::UnchangedPages unchanged(document::page_count(*view));
  // Fills in the indices of the existing pages from zero: a document of three pages gives 0, 1, 2.
  std::iota(unchanged.begin(), unchanged.end(), 0u);
  // The page count had to be read before this call, because the view is moved away here.
  return apply_tool(
      std::move(view), b, status,
      [pdfs = std::move(pdfs)](const Snapshot& input) { return tools::append_pdfs(*input, pdfs); },
      {.unchanged_pages = std::move(unchanged)});
}

void merge_page(GtkWidget* page, const ViewPtr& view) {
  const ApplyButton b = apply_button(ui::tr("Añadir PDF(s)…"), ui::tr("common.applying"));
  ui::set_accessible_description(b.button(), ui::tr("merge.addDescription"));
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  ui::connect(b.button(), "clicked", view, [b, status](const ViewPtr& v, GtkButton*) {
    // The status line is held strongly from the click on, as it is used after the waits.
    task::spawn(pick_merge_files(v, b, ui::ObjectRef<GtkWidget>::share(status)));
  });
}

}  // namespace zv::tools_panel
