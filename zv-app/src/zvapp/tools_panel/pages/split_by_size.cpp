// Split by size: a plan of parts that each stay under a size, shown on the
// page, and its parts saved as new files into a chosen folder. The open
// document is left alone.
#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/tools_panel/read_run.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvlogic/i18n.h"
#include "zvlogic/job.h"
#include "zvlogic/tools/output.h"
#include "zvlogic/view/error_text.h"
#include "zvlogic/view/tools/convert.h"

namespace zv::tools_panel {
namespace {

// Returns the label it was given, so a widget can be made, styled and appended in one expression.
GtkWidget* styled(GtkWidget* label, std::initializer_list<const char*> classes) {
  for (const char* c : classes) gtk_widget_add_css_class(label, c);
  return label;
}

// The plan's report box: summary, limit, the pages over the limit, a row
// per part.
GtkWidget* plan_widget(const SplitPlanReport& report) {
  GtkWidget* box = report_box();
  gtk_box_append(GTK_BOX(box), styled(caption_label(report.summary), {"zv-legend"}));
  gtk_box_append(GTK_BOX(box), muted_caption(report.limit));
  // An empty oversized text means that no page breaks the limit, so the warning and its hint are
  // both left out.
  if (!report.oversized.empty()) {
    gtk_box_append(GTK_BOX(box), styled(caption_label(report.oversized), {"zv-danger"}));
    gtk_box_append(GTK_BOX(box), muted_caption(report.oversized_hint));
  }
  for (const SplitPartRow& part : report.parts) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* label = caption_label(part.label);
    gtk_widget_set_hexpand(label, TRUE);
    GtkWidget* size = styled(muted_caption(part.size), {"numeric"});
    // Both halves of the row are marked, since the class is set on each label and not on the row.
    if (part.oversized) {
      gtk_widget_add_css_class(label, "zv-danger");
      gtk_widget_add_css_class(size, "zv-danger");
    }
    gtk_box_append(GTK_BOX(row), label);
    gtk_box_append(GTK_BOX(row), size);
    gtk_box_append(GTK_BOX(box), row);
  }
  return box;
}

}  // namespace

// Plans the parts on a worker and shows them through the holder. The report comes with its own
// save button, which leads to save_split_parts. The same megabytes value sets the limit for the
// job and the wording of the report, so the two agree.
Run plan_split_by_size(ViewPtr view, const ApplyButton& b, GtkWidget* status, ReportHolder holder,
                       std::uint32_t megabytes) {
  // Taken before view is moved into inspect_tool below. The save button's handler is connected
  // through it, so a report left on the page does not keep the document's view alive.
  const WeakView weak = view;
  auto show = [weak, megabytes, line = ui::ObjectRef<GtkWidget>::share(status)](GtkWidget* box,
                                                                                SplitPlan& plan) {
    // The box may still show an earlier plan; the new one replaces it instead of being added
    // beneath.
    clear_box(box);
    const SplitPlanReport report = split_plan_report(*plan, megabytes);
    gtk_box_append(GTK_BOX(box), plan_widget(report));
    const ApplyButton save = apply_button(report.save_label, ui::tr("splitBySize.saving"));
    gtk_box_append(GTK_BOX(box), save.button());
    // Each save shares the plan's parts; nothing is copied.
    ui::connect(save.button(), "clicked", weak,
                [save, plan, status = line.get()](const ViewPtr& v, GtkButton*) {
                  task::spawn(save_split_parts(v, save, plan, status));
                });
  };
  return inspect_tool<SplitPlan>(
      {.view = std::move(view), .busy = b, .holder = std::move(holder), .status = status},
      [megabytes](const Snapshot& input) -> Result<SplitPlan> {
        // Runs on the worker with just the snapshot and the number, touching no widget. A failure
        // is passed on as the error and no plan is made.
        auto planned = split_by_size::split_by_size(*input, megabyte_limit(megabytes));
        if (!planned) return std::unexpected(std::move(planned.error()));
        // The result is shared and const, so the report, the save handler and a write on a worker
        // can read the same parts without copying or locking.
        return std::make_shared<const split_by_size::SplitBySizeResult>(std::move(*planned));
      },
      std::move(show));
}

// A coroutine, so it takes the view, button and plan by value: references to the click handler's
// objects could dangle after the first co_await.
Run save_split_parts(ViewPtr view, ApplyButton save, SplitPlan plan, GtkWidget* status_widget) {
  const auto status = ui::ObjectRef<GtkWidget>::share(status_widget);
  // Moving the slider clears the report box, and this save button with it, even while the chooser
  // or the write is pending. What keep() returns is therefore held until the coroutine ends, as is
  // the status reference.
  const auto held = save.keep();
  const std::string stem = document::base_name(*view);
  auto choosing = files::choose_folder(save.button(), document::document_dir(*view));
  // The name and the starting folder have been read by now, and the parts live in the plan.
  // Dropping the view here means that an open folder chooser does not hold on to the document.
  view.reset();
  std::optional<std::filesystem::path> folder = co_await std::move(choosing);
  // No folder chosen: nothing is written, and as the button is not yet busy there is nothing to
  // undo.
  if (!folder) co_return;
  set_busy(save, true);
  using Written = std::expected<std::size_t, tools::IoError>;
  // The job captures its own share of the plan and copies of the folder and stem, so it needs
  // neither the page nor the view while it writes.
  auto writing =
      task::run_job<Written>([plan, folder = *folder, stem]() -> task::JobResult<Written> {
        return tools::write_split_parts(plan->parts, folder, stem);
      });
  task::JobResult<Written> written = co_await std::move(writing);
  // Cleared before the results are looked at, so both the failure returns and the success path
  // leave the button usable again.
  set_busy(save, false);
  // A fault of the job itself shows nothing.
  if (!written) co_return;
  // There are two layers of result: the outer one tells whether the job ran, the inner one whether
  // the files were written. Just the inner error has a text to show.
  if (!*written) {
    set_status(status.get(), files::write_failure_text(written->error()), false);
    co_return;
  }
  set_status(status.get(), split_saved_message(plan->parts.size(), files::display_name(*folder)),
             true);
}

void split_by_size_page(GtkWidget* page, const ViewPtr& view) {
  GtkWidget* scale = nullptr;
  gtk_box_append(GTK_BOX(page),
                 slider_group("splitBySize.maxSize", CaptionNumber::Rounded, 1, 50, 1, 10, &scale));
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("splitBySize.maxSizeHint")));
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("splitBySize.keepsOriginal")));
  const ApplyButton b =
      apply_button(ui::tr("splitBySize.calculate"), ui::tr("splitBySize.calculating"));
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* report = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_box_append(GTK_BOX(page), report);
  // The slider and the button handlers each capture this holder, which is how a slider move can
  // outdate a plan that a click has started.
  const ReportHolder holder(report);
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  // A report on the page always belongs to the size shown: moving the
  // slider drops the plan, and a plan still being worked out for the old
  // size shows nothing when it ends.
  ui::connect(scale, "value-changed", report, [holder](GtkWidget* box, GtkRange*) {
    clear_box(box);
    holder.accept(holder.start());
  });
  ui::connect(
      b.button(), "clicked", view, [b, scale, holder, status](const ViewPtr& v, GtkButton*) {
        // The size is read once, at the click, and travels with the run as a plain number.
        const std::uint32_t megabytes = split_megabytes(gtk_range_get_value(GTK_RANGE(scale)));
        // Hides the message of an earlier plan or save, which would otherwise stand beside the new
        // plan.
        gtk_widget_set_visible(status, FALSE);
        set_busy(b, true);
        task::spawn(plan_split_by_size(v, b, status, holder, megabytes));
      });
}

}  // namespace zv::tools_panel
