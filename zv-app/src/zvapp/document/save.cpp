#include "zvapp/document/save.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "zvapp/dialogs/alert.h"
#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/window/recent.h"
#include "zvlogic/i18n.h"
#include "zvlogic/window_rules.h"

namespace zv::document {
namespace {

void changed(DocumentView& v) {
  if (v.changed_listener) v.changed_listener();
}

task::Task<bool> write_current(ViewPtr view) {
  const std::filesystem::path path = *view->path;
  const Snapshot bytes = history::current_bytes(view->history);
  auto writing = files::write_file(path, *bytes);
  auto written = co_await std::move(writing);
  if (!written) {
    const std::string name = window_rules::display_name_of(path);
    dialogs::show_alert(view->root, i18n::fill_placeholders(i18n::tr("save.failed"), {name}),
                        written.error());
    co_return false;
  }
  // The shown entry may have moved while the write ran: the entry holding
  // the written bytes is the saved one.
  history::mark_saved(view->history, bytes);
  window::add_recent_file(path);
  changed(*view);
  co_return true;
}

struct PrintData {
  std::vector<engine::PageSize> sizes;
  engine::EngineHandle engine;
  engine::DocumentId id;
};

void draw_print_page(GtkPrintContext* context, int page, const PrintData& d) {
  if (page < 0 || static_cast<std::size_t>(page) >= d.sizes.size()) return;
  const engine::PageSize size = d.sizes[static_cast<std::size_t>(page)];
  if (size.width <= 0 || size.height <= 0) return;
  const double w = gtk_print_context_get_width(context);
  const double h = gtk_print_context_get_height(context);
  const double fit = std::min(w / size.width, h / size.height);
  const double dpi = std::max(gtk_print_context_get_dpi_x(context), 1.0);
  const float scale = static_cast<float>(std::max(300.0 * fit / dpi, 0.1));
  auto rendered =
      engine::render_page_blocking(d.engine, d.id, static_cast<std::uint32_t>(page), scale);
  if (!rendered) return;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      rendered->pixels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(rendered->width),
      static_cast<int>(rendered->height), static_cast<int>(rendered->stride));
  cairo_t* cr = gtk_print_context_get_cairo_context(context);
  cairo_save(cr);
  cairo_translate(cr, (w - size.width * fit) / 2, (h - size.height * fit) / 2);
  const double shrink = size.width * fit / rendered->width;
  cairo_scale(cr, shrink, shrink);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

task::Task<bool> save(ViewPtr view) {
  auto step = view->path ? write_current(std::move(view)) : save_as(std::move(view));
  const bool ok = co_await std::move(step);
  co_return ok;
}

task::Task<bool> save_as(ViewPtr view) {
  std::optional<std::filesystem::path> folder;
  if (view->path) folder = view->path->parent_path();
  std::string suggested = view->display_name;
  if (!suggested.ends_with(".pdf")) suggested += ".pdf";
  auto choosing = files::choose_save_path(view->root, files::FileKind::Pdf, folder, suggested);
  std::optional<std::filesystem::path> chosen = co_await std::move(choosing);
  if (!chosen || view->shut_down) co_return false;
  const auto old_path = view->path;
  view->path = *chosen;
  auto writing = write_current(view);
  if (!co_await std::move(writing)) {
    view->path = old_path;
    co_return false;
  }
  view->display_name = default_display_name(*chosen);
  changed(*view);
  co_return true;
}

void print(const ViewPtr& view) {
  GtkPrintOperation* op = gtk_print_operation_new();
  gtk_print_operation_set_n_pages(op, static_cast<int>(view->opened.page_count));
  gtk_print_operation_set_job_name(op, view->display_name.c_str());
  gtk_print_operation_set_use_full_page(op, FALSE);
  gtk_print_operation_set_embed_page_setup(op, TRUE);
  gtk_print_operation_set_allow_async(op, TRUE);
  g_signal_connect_data(
      op, "done", G_CALLBACK(+[](GtkPrintOperation* o, GtkPrintOperationResult, gpointer root) {
        GError* error = nullptr;
        gtk_print_operation_get_error(o, &error);
        if (error == nullptr) return;
        dialogs::show_alert(GTK_WIDGET(root), i18n::tr("Imprimir…"), error->message);
        g_error_free(error);
      }),
      g_object_ref(view->root), [](gpointer p, GClosure*) { g_object_unref(p); }, GConnectFlags(0));
  g_signal_connect_data(
      op, "draw-page",
      G_CALLBACK(+[](GtkPrintOperation*, GtkPrintContext* ctx, int page, gpointer data) {
        draw_print_page(ctx, page, *static_cast<PrintData*>(data));
      }),
      new PrintData{view->opened.page_sizes, view->engine, view->id},
      [](gpointer p, GClosure*) { delete static_cast<PrintData*>(p); }, GConnectFlags(0));
  GtkRoot* root = gtk_widget_get_root(view->root);
  GError* error = nullptr;
  gtk_print_operation_run(op, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG,
                          GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr, &error);
  if (error != nullptr) {
    dialogs::show_alert(view->root, i18n::tr("Imprimir…"), error->message);
    g_error_free(error);
  }
  g_object_unref(op);
}

}  // namespace zv::document
