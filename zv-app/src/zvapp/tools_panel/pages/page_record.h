// The record of an inspecting page: its shared state lives as long as one of
// its widgets (the report holder), and the page's own checks and buttons are
// held by it, so they survive being taken out of a report.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "zvapp/tools_panel/kit.h"
#include "zvapp/tools_panel/read_run.h"
#include "zvapp/ui/object_ref.h"

namespace zv::tools_panel {

// `record` lives until `widget` is finalized. Handlers hold it weakly.
template <class T>
void tie_record(GtkWidget* widget, std::shared_ptr<T> record) {
  g_object_set_data_full(G_OBJECT(widget), "zv-page-record",
                         new std::shared_ptr<T>(std::move(record)),
                         [](gpointer data) { delete static_cast<std::shared_ptr<T>*>(data); });
}

// A reference of the record's own to a widget just built (its floating
// reference taken), whether or not a box holds it.
inline ui::ObjectRef<GtkWidget> hold_widget(GtkWidget* widget) {
  return ui::ObjectRef<GtkWidget>(GTK_WIDGET(g_object_ref_sink(widget)));
}

// Appends the page's scan button, a report holder and the status line, in
// that order; gives the holder and the status line.
inline std::pair<ReportHolder, GtkWidget*> append_scan_frame(GtkWidget* page_box,
                                                             const ApplyButton& scan) {
  gtk_box_append(GTK_BOX(page_box), scan.button());
  GtkWidget* report = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_box_append(GTK_BOX(page_box), report);
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page_box), status);
  return {ReportHolder(report), status};
}

inline bool ticked(const ui::ObjectRef<GtkWidget>& check) {
  return check && gtk_check_button_get_active(GTK_CHECK_BUTTON(check.get())) != FALSE;
}

}  // namespace zv::tools_panel
