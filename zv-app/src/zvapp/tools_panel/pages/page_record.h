// The record of an inspecting page: its shared state lives as long as one of
// its widgets (the report holder), and the page's own checks and buttons are
// held by it, so they survive being taken out of a report.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "zvapp/tools_panel/kit.h"
#include "zvapp/tools_panel/read_run.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/object_ref.h"
#include "zvapp/ui/record.h"

namespace zv::tools_panel {

// `record` lives until `widget` is finalized. Handlers hold it weakly.
template <class T>
void tie_record(GtkWidget* widget, std::shared_ptr<T> record) {
  ui::attach_record(widget, "zv-page-record", std::move(record));
}

// A reference of the record's own to a widget just built (its floating
// reference taken), whether or not a box holds it.
inline ui::ObjectRef<GtkWidget> hold_widget(GtkWidget* widget) {
  return ui::ObjectRef<GtkWidget>(GTK_WIDGET(g_object_ref_sink(widget)));
}

// Appends the page's scan button, a report holder, `between` when given and
// the status line, in that order; gives the holder and the status line.
inline std::pair<ReportHolder, GtkWidget*> append_scan_frame(GtkWidget* page_box,
                                                             const ApplyButton& scan,
                                                             GtkWidget* between = nullptr) {
  gtk_box_append(GTK_BOX(page_box), scan.button());
  GtkWidget* report = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_box_append(GTK_BOX(page_box), report);
  if (between != nullptr) gtk_box_append(GTK_BOX(page_box), between);
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page_box), status);
  return {ReportHolder(report), status};
}

// One scan of the page's document into its report, for a record with the
// page's view, holder, scan button and status line: nothing once the tab or
// the status line is gone; else the scan button busy until the run ends.
template <class Report, class T>
void start_page_scan(const T& page, InspectWorker<Report> worker, ReportBuilder<Report> build,
                     bool hide_status = false) {
  const ViewPtr view = document::lock_owner(page.view);
  const ui::ObjectRef<GtkWidget> status = page.status.lock();
  if (!view || !status) return;
  if (hide_status) gtk_widget_set_visible(status.get(), FALSE);
  set_busy(page.scan, true);
  spawn_inspect<Report>(
      {.view = view, .busy = page.scan, .holder = page.holder, .status = status.get()},
      std::move(worker), std::move(build));
}

// What started a page's scan: the page opening, a press of its scan button,
// a load of the document, or the end of the page's own run (a page that
// counts again after it).
enum class ScanCause : std::uint8_t { Opened, Pressed, Loaded, RunEnded };

// Ties `record` to `report`, then scans the page now, on each press of the
// record's scan button and after each load of the document, by
// `scan(record, cause)`.
template <class T, class Scan>
void arm_page_scans(GtkWidget* report, const ViewPtr& view, std::shared_ptr<T> record, Scan scan) {
  const std::weak_ptr<T> weak = record;
  GtkWidget* button = record->scan.button();
  ui::connect(button, "clicked", button, [weak, scan](GtkWidget*, GtkButton*) {
    if (const auto p = weak.lock()) scan(p, ScanCause::Pressed);
  });
  tie_record(report, record);
  scan(record, ScanCause::Opened);
  document::add_load_hook(*view, page_hook(report, view, [weak, scan](const ViewPtr&) {
    if (const auto p = weak.lock()) scan(p, ScanCause::Loaded);
  }));
}

inline bool ticked(const ui::ObjectRef<GtkWidget>& check) {
  return check && gtk_check_button_get_active(GTK_CHECK_BUTTON(check.get())) != FALSE;
}

}  // namespace zv::tools_panel
