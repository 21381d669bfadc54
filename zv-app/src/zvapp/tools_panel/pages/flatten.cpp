// Flatten: what flattening would turn into page content is counted first;
// form fields, annotations or both are then drawn into their pages.
#include "zvcore/tools/flatten.h"

#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/page_record.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"

namespace zv::tools_panel {

namespace {

// The page's shared state; see page_record.h.
struct FlattenRecord {
  // Weak, so the record does not keep the view alive.
  WeakView view;
  ReportHolder holder;
  // Empty until a scan has delivered its result. The apply button's condition in flatten_page
  // reads it through can_flatten.
  std::optional<flatten::FlattenScan> last_scan;
  // The two checks and the apply button are held strongly because flatten_page does not append
  // them to the page box itself; they are placed when a scan report is shown.
  ui::ObjectRef<GtkWidget> forms;
  ui::ObjectRef<GtkWidget> annotations;
  ui::ObjectRef<GtkWidget> apply_widget;
  ApplyButton scan;
  ApplyButton apply;
  // Weak, unlike the checks: the click handler locks both this and the status line, and does
  // nothing if either is gone.
  ui::WeakRef<GtkWidget> result_area;
  ui::WeakRef<GtkWidget> status;
};

void start_scan_flatten(const std::shared_ptr<FlattenRecord>& page, ScanCause /*cause*/) {
  // The result callback captures the record strongly, so its checks and buttons still exist when
  // the scan ends.
  start_page_scan<flatten::FlattenScan>(
      *page, [](const Snapshot& input) { return flatten::scan_flatten(*input); },
      [page](GtkWidget* box, flatten::FlattenScan& scan) {
        // Stored before the sensitivity is refreshed at the end of this callback, since that check
        // reads last_scan.
        page->last_scan = scan;
        const FlattenScanReport report = flatten_scan_report(scan);
        // The order must match report.checks: entry 0 labels the forms check and entry 1 the
        // annotations check.
        GtkWidget* const checks[] = {page->forms.get(), page->annotations.get()};
        for (std::size_t i = 0; i < 2; ++i) {
          gtk_check_button_set_label(GTK_CHECK_BUTTON(checks[i]), report.checks[i].label.c_str());
          gtk_widget_set_sensitive(checks[i], report.checks[i].sensitive);
        }
        // These are handed to show_layout as the widgets the layout may place among the report's
        // own rows.
        GtkWidget* const own[] = {page->forms.get(), page->annotations.get(),
                                  page->apply_widget.get()};
        show_layout(box, report.layout, own);
        refresh_apply_sensitivity(page->apply);
      });
}

}  // namespace

Run run_flatten(ViewPtr view, const ApplyButton& b, GtkWidget* status, bool forms, bool annotations,
                GtkWidget* result_area) {
  // Written by the worker, read once the run has ended.
  auto details = std::make_shared<tools::FlattenDetails>();
  // The callback and the worker each hold a pointer to the same details, so the rows can be built
  // from what the worker left there.
  ApplyOptions end{.on_end = [details, area = ui::ObjectRef<GtkWidget>::share(result_area)](
                                 document::RunVerdictKind how) {
    // Details are filled in whatever the outcome, but rows appear only after a success and only if
    // there is an area to put them in.
    if (how != document::RunVerdictKind::Success || !area) return;
    append_rows(area.get(), flatten_result_rows(*details));
  }};
  return apply_tool(
      std::move(view), b, status,
      [forms, annotations, details](const Snapshot& input) {
        // The result is split in two: the details go to the shared record for on_end, and the
        // outcome goes back to apply_tool.
        tools::FlattenOutcome done = tools::flatten(*input, forms, annotations);
        *details = std::move(done.details);
        return std::move(done.outcome);
      },
      std::move(end));
}

void flatten_page(GtkWidget* page_box, const ViewPtr& view) {
  auto page = std::make_shared<FlattenRecord>();
  page->view = view;
  page->scan = scan_button(ui::tr("flatten.inspect"), ui::tr("flatten.inspecting"));
  GtkWidget* result_area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  auto [holder, status] = append_scan_frame(page_box, page->scan, result_area);
  page->holder = holder;
  GtkWidget* report = holder.box();
  page->result_area = ui::WeakRef<GtkWidget>(result_area);
  page->status = ui::WeakRef<GtkWidget>(status);

  page->forms = hold_widget(check_button("", true));
  page->annotations = hold_widget(check_button("", true));
  page->apply = apply_button(ui::tr("flatten.cta"), ui::tr("flatten.flattening"));
  page->apply_widget = hold_widget(page->apply.button());
  // The condition is stored by way of page->apply, which the record itself holds. A strong pointer
  // here would make the record keep itself alive.
  const std::weak_ptr<FlattenRecord> weak = page;
  page->apply.set_can_apply([weak] {
    const auto p = weak.lock();
    return p && can_flatten(p->last_scan, ticked(p->forms), ticked(p->annotations));
  });
  // Ticking or unticking either check changes the answer of the condition above, so both have to
  // trigger a new check of the button.
  recheck_on(page->forms.get(), page->apply);
  recheck_on(page->annotations.get(), page->apply);

  ui::connect(page->apply.button(), "clicked", view, [weak](const ViewPtr& v, GtkButton*) {
    const auto p = weak.lock();
    const ui::ObjectRef<GtkWidget> status = p ? p->status.lock() : ui::ObjectRef<GtkWidget>();
    const ui::ObjectRef<GtkWidget> area = p ? p->result_area.lock() : ui::ObjectRef<GtkWidget>();
    if (!p || !status || !area) return;
    // The notes of the last run only: gone as soon as the next one starts.
    clear_box(area.get());
    // The two ticks are read at the click and passed as plain values; changing them during the run
    // has no effect on it.
    task::spawn(run_flatten(v, p->apply, status.get(), ticked(p->forms), ticked(p->annotations),
                            area.get()));
  });

  // Done last, once the record is complete: a scan's callback uses the checks, the apply button
  // and its condition.
  arm_page_scans(report, view, page, start_scan_flatten);
}

}  // namespace zv::tools_panel
