// PDF information: what the document says about itself, and the removal of
// chosen metadata.
#include <array>
#include <string>

#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/page_record.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvcore/tools/pdf_info.h"

namespace zv::tools_panel {

namespace {

// The page's shared state; see page_record.h.
struct InfoRecord {
  // Weak, so an open page doesn't keep its tab alive; each scan locks it again and gives up when
  // the tab is gone.
  WeakView view;
  ReportHolder holder;
  // Built hidden, and shown once a first report has been filled in.
  ui::WeakRef<GtkWidget> strip_section;
  ApplyButton scan;
  ui::WeakRef<GtkWidget> status;
};

// What the document says, read from the bytes the tab reads; a protected
// document is read through its decrypted copy, but its protection, size and
// version are those of the file as stored.
Result<PdfInfoReport> read_info(const Snapshot& input, const Snapshot& stored) {
  Result<PdfInfoReport> info = pdf_info::pdf_info(*input);
  // A failed read is returned as it is. When there is no stored snapshot, or both compare equal,
  // the second parse would add nothing and is skipped.
  if (!info || !stored || input == stored) return info;
  // If the stored bytes can't be read, the report keeps the values of the copy instead of failing.
  // Otherwise a copy of 90,000 bytes made from a stored file of 91,200 is reported as 91,200.
  if (Result<PdfInfoReport> outer = pdf_info::pdf_info(*stored)) {
    info->encrypted = outer->encrypted;
    info->version = std::move(outer->version);
    info->file_size = outer->file_size;
  }
  return info;
}

void start_read_pdf_info(const std::shared_ptr<InfoRecord>& page, ScanCause /*cause*/) {
  // start_page_scan locks the view too, but the stored snapshot is taken from it before that call,
  // so it must be checked here first.
  const ViewPtr view = document::lock_owner(page->view);
  if (!view) return;
  // The stored snapshot is captured when the scan starts, so the worker never touches the view.
  // The build closure holds the record strongly, keeping it alive until the run lets go of the
  // closure.
  start_page_scan<PdfInfoReport>(
      *page,
      [stored = document::current_snapshot(*view)](const Snapshot& input) {
        return read_info(input, stored);
      },
      [page](GtkWidget* box, PdfInfoReport& info) {
        show_report(box, pdf_info_report(info));
        if (const ui::ObjectRef<GtkWidget> section = page->strip_section.lock()) {
          gtk_widget_set_visible(section.get(), TRUE);
        }
      });
}

}  // namespace

Run run_strip_metadata(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                       tools::StripMetadataSettings settings) {
  return apply_tool(std::move(view), b, status,
                    [settings = std::move(settings)](const Snapshot& input) {
                      return tools::strip_metadata(*input, settings);
                    });
}

void pdf_info_page(GtkWidget* page_box, const ViewPtr& view) {
  auto page = std::make_shared<InfoRecord>();
  page->view = view;
  page->scan = scan_button(ui::tr("pdfInfo.inspect"), ui::tr("pdfInfo.inspecting"));

  GtkWidget* section = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_visible(section, FALSE);
  page->strip_section = ui::WeakRef<GtkWidget>(section);
  append_rows(section,
              {{.kind = RowKind::Separator},
               {.kind = RowKind::Legend, .text = std::string(ui::tr("pdfInfo.stripLegend"))}});
  // The seven fields (a check's index is its code), XMP, comment authors.
  std::array<GtkWidget*, 9> checks{};
  // Fills indexes 0 to 6 from the key table; 7 and 8 are set by hand below, so a change in the
  // number of keys means moving those two and resizing both arrays.
  for (std::size_t i = 0; i < kMetadataFieldKeys.size(); ++i) {
    checks[i] = check_button(ui::tr(kMetadataFieldKeys[i]), true);
  }
  checks[7] = check_button(ui::tr("pdfInfo.xmp"), true);
  checks[8] = check_button(ui::tr("pdfInfo.annotationAuthors"), false);
  for (GtkWidget* check : checks) gtk_box_append(GTK_BOX(section), check);
  const ApplyButton apply = apply_button(ui::tr("pdfInfo.cta"), ui::tr("pdfInfo.stripping"));
  gtk_box_append(GTK_BOX(section), apply.button());
  gtk_box_append(GTK_BOX(section), muted_caption(ui::tr("pdfInfo.stripHint")));

  // The apply button keeps read_checks, so the checks are held weakly. The array must be filled
  // before the lambda copies it. A check that is gone locks to null and counts as unticked.
  std::array<ui::WeakRef<GtkWidget>, 9> weak_checks;
  for (std::size_t i = 0; i < checks.size(); ++i)
    weak_checks[i] = ui::WeakRef<GtkWidget>(checks[i]);
  auto read_checks = [weak_checks] {
    MetadataChecks c;
    for (std::size_t i = 0; i < c.fields.size(); ++i) c.fields[i] = ticked(weak_checks[i].lock());
    c.xmp = ticked(weak_checks[7].lock());
    c.annotation_authors = ticked(weak_checks[8].lock());
    return c;
  };
  apply.set_can_apply([read_checks] { return can_strip_metadata(read_checks()); });
  for (GtkWidget* check : checks) recheck_on(check, apply);

  // Puts the strip section between the report and the status line.
  auto [holder, status] = append_scan_frame(page_box, page->scan, section);
  page->holder = holder;
  GtkWidget* report = holder.box();
  page->status = ui::WeakRef<GtkWidget>(status);

  ui::connect(
      apply.button(), "clicked", view, [apply, status, read_checks](const ViewPtr& v, GtkButton*) {
        task::spawn(run_strip_metadata(v, apply, status, strip_metadata_settings(read_checks())));
      });

  // Must come last: it scans at once, and start_page_scan does nothing if the record's status line
  // isn't set yet. It also ties the record to the report box, without which the record would end
  // with this function.
  arm_page_scans(report, view, page, start_read_pdf_info);
}

}  // namespace zv::tools_panel
