// Scale pages: every page brought to one sheet size.
#include "zvcore/tools/scale_pages.h"
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/tools_panel/read_run.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvlogic/view/tools/choices.h"

namespace zv::tools_panel {

Run run_scale_pages(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                    tools::ScalePagesSettings settings) {
  // The job owns the settings, so they outlive the click handler that made them. The lambda is not
  // mutable, so it sees them as const.
  return apply_tool(std::move(view), b, status,
                    [settings = std::move(settings)](const Snapshot& input) {
                      return tools::scale_pages(*input, settings);
                    });
}

namespace {

// The page sizes into the holder's report (stored bytes, no question).
void scan_page_sizes(const ViewPtr& view, GtkWidget* status, const ReportHolder& holder) {
  // No button is tied to this scan, hence the empty busy: it is started by building the page or by
  // a load, not by a click.
  spawn_inspect<PageSizeSummary>(
      {.view = view, .busy = std::nullopt, .holder = holder, .status = status},
      [](const Snapshot& input) { return scale_pages::summarize_page_sizes(*input); },
      [](GtkWidget* box, PageSizeSummary& summary) {
        show_report(box, page_size_report(summary));
      });
}

}  // namespace

void scale_pages_page(GtkWidget* page, const ViewPtr& view) {
  // Appended before the controls, so the current sizes stand at the top of the page. The holder
  // made from it is shared by the first scan and the load hook.
  GtkWidget* report = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_box_append(GTK_BOX(page), report);
  const ReportHolder holder(report);
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("scalePages.target")));
  // Matching the first page is entry 0 and kScaleTargetIds follow from entry 1 in their own order.
  // scale_target gets the bare index, so an entry added or moved here has to be matched there.
  std::vector<std::string> targets = {ui::tr("scalePages.matchFirst")};
  for (const std::string_view id : kScaleTargetIds) targets.push_back(tools::page_size_label(id));
  GtkWidget* target = labeled_dropdown(ui::tr("scalePages.target"), targets, 0);
  gtk_box_append(GTK_BOX(page), target);
  GtkWidget* stretch = check_button(ui::tr("scalePages.stretch"), false);
  gtk_box_append(GTK_BOX(page), stretch);
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("scalePages.stretchHint")));
  gtk_box_append(GTK_BOX(page), notice_row(ui::tr("common.rebuildWarning"), true));
  const ApplyButton b = apply_button(ui::tr("scalePages.cta"), ui::tr("scalePages.processing"));
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  // The sizes as they are now, and again after every load of new content.
  scan_page_sizes(view, status, holder);
  // The callback gets the view as an argument and captures just the holder and the status line. A
  // strong ViewPtr captured in a hook stored on that same view would keep the view alive.
  document::add_load_hook(*view, page_hook(report, view, [holder, status](const ViewPtr& v) {
    scan_page_sizes(v, status, holder);
  }));
  // The dropdown and the check box are read at each click, so a run uses the choices shown at that
  // moment.
  ui::connect(b.button(), "clicked", view,
              [b, target, stretch, status](const ViewPtr& v, GtkButton*) {
                const std::optional<std::string_view> id =
                    scale_target(gtk_drop_down_get_selected(GTK_DROP_DOWN(target)));
                // The id is copied into an owned string because the settings travel on to the job.
                // No id becomes an empty target. The comparison with FALSE turns GTK's integer
                // gboolean into a bool, which braced initialisation would otherwise refuse as
                // narrowing.
                tools::ScalePagesSettings settings{
                    .target = id ? std::optional<std::string>(std::string(*id)) : std::nullopt,
                    .stretch = gtk_check_button_get_active(GTK_CHECK_BUTTON(stretch)) != FALSE};
                task::spawn(run_scale_pages(v, b, status, std::move(settings)));
              });
}

}  // namespace zv::tools_panel
