// Extract text: the plain text of the pages in scope shown on the page, and
// saved as a text file on request.
#include "zvcore/tools/extract_text.h"
#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/tools_panel/read_run.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/view/tools/convert.h"

namespace zv::tools_panel {
namespace {

// Shows the text of the pages in scope in a read-only view and saves it to a file when asked. The
// extract button spawns run_extract_text, whose worker produces a string and whose show callback
// fills the text view and reveals it together with the save link. The save link spawns
// save_extracted_text with a copy of what the view holds at that moment, read back by buffer_text.
// The text view is thus the one place where the result is kept between the two runs.
std::string buffer_text(GtkWidget* text_view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // GTK returns a newly allocated string, so it is copied into out and then released with g_free.
  // FALSE leaves out text marked invisible.
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

Run run_extract_text(ViewPtr view, const ApplyButton& b, GtkWidget* status, ReportHolder holder,
                     Pages pages, ExtractTextWidgets widgets) {
  using Keep = ui::ObjectRef<GtkWidget>;
  // The page's widgets stay alive for the run, whatever becomes of the page.
  auto show = [text_view = Keep::share(widgets.text_view), area = Keep::share(widgets.area),
               save = Keep::share(widgets.save),
               line = Keep::share(status)](GtkWidget*, std::string& text) {
    set_status(line.get(), extract_text_message(text), true);
    // The length is passed in bytes, so GTK does not look for a terminating zero.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view.get())), text.data(),
                             static_cast<int>(text.size()));
    // An empty result hides both the text area and the save link, so a run that finds nothing also
    // takes away what an earlier run had shown.
    gtk_widget_set_visible(area.get(), !text.empty());
    gtk_widget_set_visible(save.get(), !text.empty());
  };
  return inspect_tool<std::string>(
      {.view = std::move(view), .busy = b, .holder = std::move(holder), .status = status},
      [pages = std::move(pages)](const Snapshot& input) -> Result<std::string> {
        // An empty page list means no restriction and picks the overload without a list; it does
        // not mean zero pages.
        if (pages.empty()) return extract_text::extract_text(*input);
        return extract_text::extract_text(*input, tools::one_based(pages));
      },
      std::move(show));
}

Run save_extracted_text(ViewPtr view, std::string text, GtkWidget* status_widget) {
  // The status line is used after two waits, by which time the page may be gone, hence the strong
  // reference.
  const auto status = ui::ObjectRef<GtkWidget>::share(status_widget);
  // The folder and the suggested name are read from the view here, before it is let go below. A
  // document with the base name "report" suggests "report.txt".
  auto choosing =
      files::choose_save_path(status.get(), files::FileKind::Text, document::document_dir(*view),
                              document::base_name(*view) + ".txt");
  // Dropped before the wait, so that an open file dialog does not keep the view alive through this
  // coroutine.
  view.reset();
  std::optional<std::filesystem::path> path = co_await std::move(choosing);
  // No path means nothing was chosen: the run ends without a message.
  if (!path) co_return;
  auto writing = files::write_file(std::move(*path), Bytes(text.begin(), text.end()));
  std::expected<void, std::string> written = co_await std::move(writing);
  // Failure alone is reported; after a successful write the status line stays as it was.
  if (!written) set_status(status.get(), written.error(), false);
}

void extract_text_page(GtkWidget* page, const ViewPtr& view) {
  gtk_box_append(GTK_BOX(page), scope_label(view));
  GtkWidget* area = gtk_scrolled_window_new();
  gtk_widget_set_size_request(area, -1, 160);
  gtk_widget_add_css_class(area, "zv-report");
  gtk_widget_set_visible(area, FALSE);
  GtkWidget* text_view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(text_view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(text_view), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text_view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(text_view), 8);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(text_view), 8);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(text_view), 8);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(text_view), 8);
  ui::set_accessible_label(text_view, ui::tr("tool.extract-text.title"));
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(area), text_view);
  gtk_box_append(GTK_BOX(page), area);
  const ReportHolder holder(area);
  const ApplyButton b = apply_button(ui::tr("Extraer texto"), ui::tr("Extrayendo…"));
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* save = link_button(ui::tr("Guardar como .txt…"));
  gtk_widget_set_visible(save, FALSE);
  gtk_box_append(GTK_BOX(page), save);
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  const ExtractTextWidgets widgets{.text_view = text_view, .area = area, .save = save};
  ui::connect(
      b.button(), "clicked", view, [b, holder, widgets, status](const ViewPtr& v, GtkButton*) {
        gtk_widget_set_visible(status, FALSE);
        set_busy(b, true);
        // The page selection is taken at the click, so a later change of selection does not affect
        // this run.
        task::spawn(run_extract_text(v, b, status, holder, document::selected_pages(*v), widgets));
      });
  ui::connect(save, "clicked", view, [text_view, status](const ViewPtr& v, GtkButton*) {
    // The text is copied out of the view before the dialog opens; another extraction in the
    // meantime does not change what is saved.
    task::spawn(save_extracted_text(v, buffer_text(text_view), status));
  });
}

}  // namespace zv::tools_panel
