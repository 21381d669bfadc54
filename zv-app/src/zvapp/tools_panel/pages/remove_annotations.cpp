// Remove annotations: the annotations counted per group, and whole groups
// taken out.
#include <array>
#include <cstdint>

#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/page_record.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"

namespace zv::tools_panel {

using remove_annotations::AnnotationGroupCounts;

namespace {

// The page's shared state; see page_record.h.
struct AnnotationsRecord {
  WeakView view;
  ReportHolder holder;
  std::optional<AnnotationGroupCounts> last_scan;
  // The loads the page's hook counted again after.
  std::uint64_t loads = 0;
  // Comments, marks, stamps, links.
  std::array<ui::ObjectRef<GtkWidget>, 4> checks;
  ui::ObjectRef<GtkWidget> links_warning;
  ui::ObjectRef<GtkWidget> remove_widget;
  ApplyButton scan;
  ApplyButton remove;
  ui::WeakRef<GtkWidget> status;

  tools::RemoveAnnotationsOptions ticks() const {
    return {ticked(checks[0]), ticked(checks[1]), ticked(checks[2]), ticked(checks[3])};
  }
  void show_links_warning() const {
    gtk_widget_set_visible(links_warning.get(),
                           links_warning_visible(last_scan, ticked(checks[3])));
  }
};

// A press hides the status line; the scans after a load or a removal keep
// its message in view.
void start_scan_annotations(const std::shared_ptr<AnnotationsRecord>& page, ScanCause cause) {
  if (cause == ScanCause::Loaded) ++page->loads;
  start_page_scan<AnnotationGroupCounts>(
      *page,
      [](const Snapshot& input) { return remove_annotations::count_annotation_groups(*input); },
      [page](GtkWidget* box, AnnotationGroupCounts& counts) {
        page->last_scan = counts;
        const AnnotationReport report = annotation_report(counts);
        for (std::size_t i = 0; i < page->checks.size(); ++i) {
          GtkWidget* check = page->checks[i].get();
          gtk_check_button_set_label(GTK_CHECK_BUTTON(check), report.checks[i].label.c_str());
          gtk_widget_set_sensitive(check, report.checks[i].sensitive);
        }
        GtkWidget* const own[] = {page->checks[0].get(),     page->checks[1].get(),
                                  page->checks[2].get(),     page->checks[3].get(),
                                  page->links_warning.get(), page->remove_widget.get()};
        show_layout(box, report.layout, own);
        page->show_links_warning();
        refresh_apply_sensitivity(page->remove);
      },
      cause == ScanCause::Pressed);
}

}  // namespace

Run run_remove_annotations(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                           tools::RemoveAnnotationsOptions options, std::function<void()> rescan) {
  // The counts are taken again however the run ended.
  ApplyOptions end{.on_end = [rescan = std::move(rescan)](document::RunVerdictKind) {
    if (rescan) rescan();
  }};
  return apply_tool(
      std::move(view), b, status,
      [options](const Snapshot& input) { return tools::remove_annotations(*input, options); },
      std::move(end));
}

void remove_annotations_page(GtkWidget* page_box, const ViewPtr& view) {
  auto page = std::make_shared<AnnotationsRecord>();
  page->view = view;
  page->scan =
      scan_button(ui::tr("removeAnnotations.inspect"), ui::tr("removeAnnotations.inspecting"));
  auto [holder, status] = append_scan_frame(page_box, page->scan);
  page->holder = holder;
  GtkWidget* report = holder.box();
  page->status = ui::WeakRef<GtkWidget>(status);

  const bool initially[4] = {true, true, false, false};
  for (std::size_t i = 0; i < page->checks.size(); ++i) {
    page->checks[i] = hold_widget(check_button("", initially[i]));
  }
  page->links_warning = hold_widget(notice_row(ui::tr("removeAnnotations.linksWarning"), true));
  page->remove =
      apply_button(ui::tr("removeAnnotations.cta"), ui::tr("removeAnnotations.removing"));
  page->remove_widget = hold_widget(page->remove.button());
  const std::weak_ptr<AnnotationsRecord> weak = page;
  page->remove.set_can_apply([weak] {
    const auto p = weak.lock();
    return p && can_remove_annotations(p->last_scan, p->ticks());
  });
  for (const ui::ObjectRef<GtkWidget>& check : page->checks) {
    ui::connect(check.get(), "toggled", check.get(), [weak](GtkWidget*, GtkCheckButton*) {
      if (const auto p = weak.lock()) {
        refresh_apply_sensitivity(p->remove);
        p->show_links_warning();
      }
    });
  }

  ui::connect(page->remove.button(), "clicked", view, [weak](const ViewPtr& v, GtkButton*) {
    const auto p = weak.lock();
    const ui::ObjectRef<GtkWidget> status = p ? p->status.lock() : ui::ObjectRef<GtkWidget>();
    if (!p || !status) return;
    // The recount keeps the removal's message in view. A load during the
    // run (the removal's own reload) already counted again through the load
    // hook, so the end only counts when the content stayed.
    const std::uint64_t loads = p->loads;
    task::spawn(run_remove_annotations(v, p->remove, status.get(), p->ticks(), [p, loads] {
      if (p->loads == loads) start_scan_annotations(p, ScanCause::RunEnded);
    }));
  });

  arm_page_scans(report, view, page, start_scan_annotations);
}

}  // namespace zv::tools_panel
