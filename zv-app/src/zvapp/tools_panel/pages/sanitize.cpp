// Sanitize: active content (scripts, actions, and attached files unless
// kept) found, then taken out.
#include "zvcore/tools/sanitize.h"
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/page_record.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvlogic/tools/attachments.h"

namespace zv::tools_panel {

namespace {

// The page's shared state; see page_record.h.
struct SanitizeRecord {
  // Weak, so the record does not keep the document's view alive.
  WeakView view;
  ReportHolder holder;
  // Empty until a first scan has delivered its report; the clean button's predicate reads it.
  std::optional<SanitizeReport> last_scan;
  // This and clean_widget are held strongly because sanitize_page never appends them itself: each
  // finished scan hands them to show_layout to be placed in the report.
  ui::ObjectRef<GtkWidget> keep;
  ui::ObjectRef<GtkWidget> clean_widget;
  ApplyButton scan;
  ApplyButton clean;
  ui::WeakRef<GtkWidget> status;
};

void start_scan_sanitize(const std::shared_ptr<SanitizeRecord>& page, ScanCause /*cause*/) {
  // Counted as if the attached files were to go; the stripped copy stays on
  // the worker.
  start_page_scan<SanitizeReport>(
      *page, [](const Snapshot& input) { return sanitize::inspect(*input); },
      [page](GtkWidget* box, SanitizeReport& report) {
        // The report is stored before refresh_apply_sensitivity runs, since the predicate asked
        // there looks at last_scan.
        page->last_scan = report;
        GtkWidget* const own[] = {page->keep.get(), page->clean_widget.get()};
        show_layout(box, sanitize_report(report), own);
        refresh_apply_sensitivity(page->clean);
      });
}

}  // namespace

// keep_attachments is copied into the job, so ticking or unticking the box during a run does not
// change that run.
Run run_sanitize(ViewPtr view, const ApplyButton& b, GtkWidget* status, bool keep_attachments) {
  return apply_tool(std::move(view), b, status, [keep_attachments](const Snapshot& input) {
    return tools::sanitize(*input, keep_attachments);
  });
}

void sanitize_page(GtkWidget* page_box, const ViewPtr& view) {
  auto page = std::make_shared<SanitizeRecord>();
  page->view = view;
  page->scan = scan_button(ui::tr("sanitize.inspect"), ui::tr("sanitize.inspecting"));
  auto [holder, status] = append_scan_frame(page_box, page->scan);
  page->holder = holder;
  GtkWidget* report = holder.box();
  page->status = ui::WeakRef<GtkWidget>(status);

  page->keep = hold_widget(check_button(ui::tr("sanitize.keepAttachments"), true));
  page->clean = apply_button(ui::tr("sanitize.cta"), ui::tr("sanitize.cleaning"));
  page->clean_widget = hold_widget(page->clean.button());
  // The record holds the clean button, whose state holds the predicate. A shared pointer captured
  // there would form a cycle and the record would never be freed.
  const std::weak_ptr<SanitizeRecord> weak = page;
  page->clean.set_can_apply([weak] {
    const auto p = weak.lock();
    return p && can_clean(p->last_scan, ticked(p->keep));
  });
  // can_clean depends on the tick as well as on the last scan, so a toggle has to have the
  // predicate asked again.
  recheck_on(page->keep.get(), page->clean);

  // The tick is read at the click, not when the page is built. If the record or the status line is
  // already gone, the click does nothing.
  ui::connect(page->clean.button(), "clicked", view, [weak](const ViewPtr& v, GtkButton*) {
    const auto p = weak.lock();
    const ui::ObjectRef<GtkWidget> status = p ? p->status.lock() : ui::ObjectRef<GtkWidget>();
    if (!p || !status) return;
    task::spawn(run_sanitize(v, p->clean, status.get(), ticked(p->keep)));
  });

  // This comes last because a finished scan uses keep, clean_widget and clean, which must be
  // filled in by then.
  arm_page_scans(report, view, page, start_scan_sanitize);
}

}  // namespace zv::tools_panel
