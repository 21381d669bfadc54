// Overlay: the pages of a second PDF laid over (or behind) the document's.
#include <filesystem>
#include <memory>
#include <optional>

#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/tools/options.h"
#include "zvlogic/view/tools/overlay.h"

namespace zv::tools_panel {
namespace {

using Widget = ui::ObjectRef<GtkWidget>;
// The chosen file; empty until one is chosen.
using FileCell = std::shared_ptr<std::optional<std::filesystem::path>>;

// The condition shares the cell with the page, so it turns true as soon as pick_overlay_file
// stores a path, without being set again.
std::function<bool()> overlay_file_chosen(const FileCell& cell) {
  return [cell] { return cell->has_value(); };
}

// What the page's widgets hold; strong, so a choice or a read that ends
// after the page left its row still has them.
struct OverlayWidgets {
  // Serves as the parent of the chooser and gets a different label once a file has been chosen.
  Widget file_button;
  Widget file_label;
  // Holds the rows of the last run; emptied when another file is chosen and when a new run starts.
  Widget result_area;
  Widget status;
};

// Stores the chosen path in the shared cell and brings the page up to date with it. Nothing is
// read from the file here; start_overlay does that at the press of the button.
task::Task<void> pick_overlay_file(ViewPtr view, FileCell cell, ApplyButton b, OverlayWidgets w) {
  // The last argument is false: a single file is chosen, and only the first path is used below.
  auto choosing = files::choose_open_files(w.file_button.get(), files::FileKind::Pdf,
                                           document::document_dir(*view), false);
  // The folder has been read by now, so the view need not be kept alive while the dialog is open.
  view.reset();
  const std::vector<std::filesystem::path> paths = co_await std::move(choosing);
  // Cancelling leaves the cell alone, so a file chosen earlier stays in force.
  if (paths.empty()) co_return;
  const std::filesystem::path& path = paths.front();
  gtk_label_set_text(GTK_LABEL(w.file_label.get()),
                     overlay_file_text(files::display_name(path)).c_str());
  gtk_widget_set_visible(w.file_label.get(), TRUE);
  gtk_button_set_label(GTK_BUTTON(w.file_button.get()), ui::tr("overlay.changeOverlay").c_str());
  *cell = path;
  // The rows shown so far belong to a run with the earlier file.
  clear_box(w.result_area.get());
  // Must come after the cell is filled, because the button's condition looks at the cell.
  refresh_apply_sensitivity(b);
}

// The file is read anew at every press: one changed on disk since it was
// chosen is taken as it is now.
task::Task<void> start_overlay(ViewPtr view, std::filesystem::path path,
                               tools::OverlaySettings settings, ApplyButton b, OverlayWidgets w) {
  // The strong reference is given up for the time of the reading; the view used for the run is the
  // one read_picked returns.
  const WeakView weak = view;
  view.reset();
  auto reading = read_picked({std::move(path)}, weak, w.status);
  std::optional<PickedFiles> read = co_await std::move(reading);
  if (!read) co_return;
  // One path went in, so the first entry is the overlay. Its contents are moved on, not copied.
  auto running = run_overlay(read->view, b, w.status.get(), std::move(read->files.front().contents),
                             settings, w.result_area.get());
  co_await std::move(running);
}

}  // namespace

// Builds the worker for one run. It owns the overlay's bytes and shares the report with the
// caller, who can read the counts once the worker has answered.
ToolWorker overlay_job(Bytes overlay_pdf, tools::OverlaySettings settings,
                       std::shared_ptr<tools::OverlayReport> report) {
  // The lambda is mutable because its first call moves the bytes out of the capture; it is
  // therefore good for one call only.
  return [top = std::move(overlay_pdf), settings, report](const Snapshot& input) mutable {
    // The top PDF goes with this call, not with the run.
    const Bytes pdf = std::move(top);
    tools::OverlayOutcome out = tools::overlay(*input, settings, pdf);
    *report = out.report;
    // The report has been copied out above, so just the outcome is left to hand to apply_tool.
    return std::move(out.outcome);
  };
}

Run run_overlay(ViewPtr view, const ApplyButton& b, GtkWidget* status, Bytes overlay_pdf,
                tools::OverlaySettings settings, GtkWidget* result_area) {
  // The worker writes the counts; the end of the run reads them, after the
  // worker has answered.
  auto report = std::make_shared<tools::OverlayReport>();
  ApplyOptions options;
  // Takes its own copy of the report pointer, and a strong reference to the area because the run
  // may end after the page is gone.
  options.on_end = [report, area = Widget::share(result_area)](document::RunVerdictKind how) {
    // Called for each kind of verdict; whether the run succeeded is passed along, and
    // overlay_result_rows decides which rows that gives.
    append_rows(area.get(), overlay_result_rows(how == document::RunVerdictKind::Success, *report));
  };
  // The report pointer is moved into the worker here, which is fine only because on_end took its
  // copy earlier.
  return apply_tool(std::move(view), b, status,
                    overlay_job(std::move(overlay_pdf), settings, std::move(report)),
                    std::move(options));
}

void overlay_page(GtkWidget* page, const ViewPtr& view) {
  // Shared by the chooser's coroutine, the button's condition and the click handler. The pointer
  // is never null; it is the optional inside that is empty at first.
  auto cell = std::make_shared<std::optional<std::filesystem::path>>();
  GtkWidget* file_button = link_button(ui::tr("overlay.pickOverlay"));
  ui::set_accessible_description(file_button, ui::tr("overlay.pickHint"));
  gtk_box_append(GTK_BOX(page), file_button);
  GtkWidget* file_label = caption_label("");
  // Without wrapping and with the ellipsis in the middle, a long file name stays on one line and
  // keeps its beginning and its extension visible.
  gtk_label_set_wrap(GTK_LABEL(file_label), FALSE);
  gtk_label_set_ellipsize(GTK_LABEL(file_label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_widget_set_visible(file_label, FALSE);
  gtk_box_append(GTK_BOX(page), file_label);

  GtkWidget* mode = labeled_dropdown(
      ui::tr("overlay.mode"), {ui::tr("overlay.modeRepeat"), ui::tr("overlay.modeSequential")}, 0);
  gtk_box_append(GTK_BOX(page), mode);
  // The hint for index 0 matches the dropdown's first selection; later selections update it
  // through the handler below.
  GtkWidget* hint = muted_caption(overlay_mode_hint(0));
  gtk_box_append(GTK_BOX(page), hint);
  ui::connect(mode, "notify::selected", hint, [](GtkWidget* h, GObject* d, GParamSpec*) {
    gtk_label_set_text(GTK_LABEL(h),
                       overlay_mode_hint(gtk_drop_down_get_selected(GTK_DROP_DOWN(d))).c_str());
  });

  GtkWidget* opacity = nullptr;
  gtk_box_append(GTK_BOX(page), slider_group("overlay.opacityLabel", CaptionNumber::Percent,
                                             kOverlayOpacityMin, kOverlayOpacityMax,
                                             kOverlayOpacityStep, kOverlayOpacityMax, &opacity));
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("overlay.position")));
  std::vector<std::string> positions;
  // The items keep the order of kOverlayPositions, since only the selected index is passed to
  // overlay_settings.
  for (const tools::OptionRow& row : tools::kOverlayPositions) {
    positions.push_back(ui::tr(row.label_key));
  }
  GtkWidget* position = labeled_dropdown(ui::tr("overlay.position"), positions, 0);
  gtk_box_append(GTK_BOX(page), position);
  GtkWidget* shrink = check_button(ui::tr("overlay.scaleToFit"), true);
  gtk_box_append(GTK_BOX(page), shrink);
  GtkWidget* behind = check_button(ui::tr("overlay.behind"), false);
  gtk_box_append(GTK_BOX(page), behind);
  GtkWidget* warning = notice_row(ui::tr("overlay.behindWarning"), true);
  // Ties the warning to the check, so it shows while the overlay is set to go behind the page.
  visibility_follows(behind, warning);
  gtk_box_append(GTK_BOX(page), warning);

  const ApplyButton b = apply_button(ui::tr("overlay.cta"), ui::tr("overlay.processing"));
  // The button depends on the file alone; the other controls have a usable value from the start.
  // pick_overlay_file asks for the new check after storing a path.
  b.set_can_apply(overlay_file_chosen(cell));
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* result_area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(page), result_area);
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);

  // Captures plain pointers and takes strong references only when called. Handlers stored on these
  // widgets thus do not keep the widgets alive, while each spawned coroutine does.
  auto widgets = [=] {
    return OverlayWidgets{Widget::share(file_button), Widget::share(file_label),
                          Widget::share(result_area), Widget::share(status)};
  };
  ui::connect(file_button, "clicked", view, [cell, b, widgets](const ViewPtr& v, GtkButton*) {
    task::spawn(pick_overlay_file(v, cell, b, widgets()));
  });
  ui::connect(
      b.button(), "clicked", view,
      [cell, b, widgets, mode, opacity, behind, position, shrink](const ViewPtr& v, GtkButton*) {
        // The path is dereferenced below, which needs a value in the cell.
        if (!cell->has_value()) return;
        const tools::OverlaySettings settings = overlay_settings(
            {.mode_index = gtk_drop_down_get_selected(GTK_DROP_DOWN(mode)),
             .opacity = gtk_range_get_value(GTK_RANGE(opacity)),
             .behind = gtk_check_button_get_active(GTK_CHECK_BUTTON(behind)) != FALSE,
             .position_index = gtk_drop_down_get_selected(GTK_DROP_DOWN(position)),
             .shrink_to_fit = gtk_check_button_get_active(GTK_CHECK_BUTTON(shrink)) != FALSE});
        OverlayWidgets w = widgets();
        // The notes of the last run go as this one starts.
        clear_box(w.result_area.get());
        // The path is copied out of the cell and the settings were read above, so choosing another
        // file or moving a control during the run does not affect it.
        task::spawn(start_overlay(v, **cell, settings, b, std::move(w)));
      });
}

}  // namespace zv::tools_panel
