#include "zvapp/document/save.h"

#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zvapp/context/context.h"
#include "zvapp/dialogs/alert.h"
#include "zvapp/document/navigation.h"
#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/files/recent.h"
#include "zvlogic/i18n.h"
#include "zvlogic/job.h"
#include "zvlogic/view/error_text.h"
#include "zvlogic/view/pages.h"

namespace zv::document {
namespace {

const auto& save_path_chooser() {
  return context::context().seams.choose_save_path;
}

const auto& print_renderer() {
  return context::context().seams.render_print_page;
}

// The dialog proposes a PDF file name even for a document named without one.
std::string suggested_file_name(std::string name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  if (!lower.ends_with(".pdf")) name += ".pdf";
  return name;
}

}  // namespace

std::expected<void, storage::IoError> save_bytes_job(const std::filesystem::path& path,
                                                     const Bytes& bytes) {
  return storage::write_atomic(path, bytes);
}

task::Task<bool> save(ViewPtr view) {
  if (!view->path) {
    auto asking = save_as(std::move(view));
    const bool ok = co_await std::move(asking);
    co_return ok;
  }
  const std::filesystem::path path = *view->path;
  Snapshot bytes = history::current_bytes(view->history);
  auto writing = write_file(path, std::move(bytes), std::move(view), true);
  const bool ok = co_await std::move(writing);
  co_return ok;
}

task::Task<bool> save_as(ViewPtr view) {
  // The bytes shown now are what gets written, whatever lands while the
  // dialog is open.
  Snapshot bytes = history::current_bytes(view->history);
  const WeakView weak = view;
  std::string suggested = suggested_file_name(view->display_name);
  auto asking = ask_save_path(std::move(view), std::move(suggested));
  std::optional<std::filesystem::path> chosen = co_await std::move(asking);
  view = view_from(weak);
  if (!chosen || !view) co_return false;
  auto writing = write_file(std::move(*chosen), std::move(bytes), std::move(view), true);
  const bool ok = co_await std::move(writing);
  co_return ok;
}

task::Task<std::optional<std::filesystem::path>> ask_save_path(ViewPtr view,
                                                               std::string suggested) {
  if (const auto& chooser = save_path_chooser()) {
    auto asking = chooser(std::move(view), std::move(suggested));
    std::optional<std::filesystem::path> chosen = co_await std::move(asking);
    co_return chosen;
  }
  auto asking = files::choose_save_path(view->root, files::FileKind::Pdf, document_dir(*view),
                                        std::move(suggested));
  view.reset();  // the dialog does not keep the tab alive
  std::optional<std::filesystem::path> chosen = co_await std::move(asking);
  co_return chosen;
}

task::Task<bool> write_file(std::filesystem::path path, Snapshot bytes, ViewPtr view, bool adopt) {
  // The write does not keep the tab alive.
  const WeakView weak = view;
  view.reset();
  using Written = std::expected<void, storage::IoError>;
  auto job = task::run_job<Written>(
      [path, bytes]() -> task::JobResult<Written> { return save_bytes_job(path, *bytes); });
  task::JobResult<Written> result = co_await std::move(job);

  view = weak.lock();
  GtkWidget* parent = view && !view->shut_down ? view->root : nullptr;
  if (!result || !*result) {
    // Whether the write failed or the job itself did, nothing was saved.
    const std::string heading = i18n::fill_placeholders(i18n::tr("save.failed"),
                                                        {i18n::isolate(files::display_name(path))});
    dialogs::show_alert(parent, heading,
                        result ? files::write_failure_text(result->error()) : result.error());
    co_return false;
  }
  files::add_recent_file(path);
  if (adopt && parent != nullptr) {
    view->display_name = default_display_name(path);
    view->path = path;
    // The entry holding the written bytes, wherever the history moved
    // meanwhile; none when it is gone.
    history::mark_saved(view->history, bytes);
    if (view->changed_listener) view->changed_listener();
    refresh_page_status(view);
  }
  co_return true;
}

// ---- printing ----

namespace {

// One print run, shared by the operation's handlers and the task that waits
// for "done".
struct PrintJob {
  std::vector<engine::PageSize> sizes;
  engine::EngineHandle engine;
  engine::DocumentId id = 0;  // the printed content's own id, closed at the end
  GtkWidget* root = nullptr;  // alert parent; a reference is held
  std::optional<CoreError> failure;
  bool finished = false;
  std::optional<task::Sender<GtkPrintOperationResult>> done;

  ~PrintJob() {
    if (root != nullptr) g_object_unref(root);
  }
};

using PrintJobPtr = std::shared_ptr<PrintJob>;

void show_print_alert(const PrintJob& job, std::string_view body) {
  dialogs::show_alert(job.root, i18n::tr("Imprimir…"), body);
}

// Ends the run once: the printed content leaves the engine, a failure is
// shown, the waiting task resumes.
void finish_print(PrintJob& job, GtkPrintOperationResult result, const GError* error) {
  if (job.finished) return;
  job.finished = true;
  engine::close_document(job.engine, job.id);
  if (job.failure) {
    show_print_alert(job, tools_panel::engine_error_text(*job.failure));
  } else if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    show_print_alert(job, files::with_system_text(
                              i18n::tr("print.failed"),
                              error != nullptr && error->message != nullptr ? error->message : ""));
  }
  if (job.done) job.done->send(result);
  job.done.reset();
}

void draw_print_page(GtkPrintOperation* op, GtkPrintContext* context, int page, PrintJob& job) {
  if (job.failure || page < 0 || static_cast<std::size_t>(page) >= job.sizes.size()) return;
  const engine::PageSize size = job.sizes[static_cast<std::size_t>(page)];
  if (!(size.width > 0) || !(size.height > 0)) return;
  const double width = gtk_print_context_get_width(context);
  const double height = gtk_print_context_get_height(context);
  const PrintPlacement place =
      print_placement(size, width, height, gtk_print_context_get_dpi_x(context));
  if (!std::isfinite(place.fit) || !(place.fit > 0)) return;

  const auto& renderer = print_renderer();
  const auto page_index = static_cast<std::uint32_t>(page);
  Result<engine::RenderedPage> rendered =
      renderer ? renderer(job.engine, job.id, page_index, place.scale)
               : engine::render_page_blocking(job.engine, job.id, page_index, place.scale);
  if (!rendered) {
    // A blank page would pass for a printed one: the whole job stops here.
    job.failure = std::move(rendered.error());
    gtk_print_operation_cancel(op);
    return;
  }
  if (rendered->width == 0 || rendered->height == 0) return;

  // The surface borrows the pixels and frees them when it goes.
  auto* pixels = new engine::RenderedPage(std::move(*rendered));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      pixels->pixels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(pixels->width),
      static_cast<int>(pixels->height), static_cast<int>(pixels->stride));
  static cairo_user_data_key_t key;
  cairo_surface_set_user_data(surface, &key, pixels,
                              [](void* p) { delete static_cast<engine::RenderedPage*>(p); });
  cairo_t* cr = gtk_print_context_get_cairo_context(context);
  cairo_save(cr);
  cairo_translate(cr, place.offset_x, place.offset_y);
  // The image's own size, not the requested scale: the renderer may have
  // held a huge page to its pixel budget.
  cairo_scale(cr, size.width * place.fit / pixels->width, size.height * place.fit / pixels->height);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

void release_job(gpointer data, GClosure*) {
  delete static_cast<PrintJobPtr*>(data);
}

}  // namespace

task::Task<GtkPrintOperationResult> print_document(ViewPtr view,
                                                   std::optional<std::filesystem::path> export_to) {
  auto job = std::make_shared<PrintJob>();
  job->engine = view->engine;
  job->root = GTK_WIDGET(g_object_ref(view->root));
  const std::string job_name = view->display_name;
  // The content shown now, opened apart from the view's, so a reload while
  // pages are drawn cannot mix two documents.
  auto opening =
      engine::open_document(view->engine, history::current_bytes(view->history), view->password);
  view.reset();
  Result<engine::OpenedDocument> opened = co_await engine::open_document_reply(std::move(opening));
  if (!opened) {
    show_print_alert(*job, tools_panel::engine_error_text(opened.error()));
    co_return GTK_PRINT_OPERATION_RESULT_ERROR;
  }
  job->id = opened->id;
  job->sizes = std::move(opened->page_sizes);

  auto [tx, rx] = task::channel<GtkPrintOperationResult>();
  job->done.emplace(std::move(tx));

  GtkPrintOperation* op = gtk_print_operation_new();
  gtk_print_operation_set_n_pages(op, static_cast<int>(opened->page_count));
  gtk_print_operation_set_job_name(op, job_name.c_str());
  gtk_print_operation_set_use_full_page(op, FALSE);
  gtk_print_operation_set_embed_page_setup(op, TRUE);
  gtk_print_operation_set_allow_async(op, TRUE);
  if (export_to) gtk_print_operation_set_export_filename(op, export_to->c_str());
  g_signal_connect_data(
      op, "done",
      G_CALLBACK(+[](GtkPrintOperation* o, GtkPrintOperationResult result, gpointer data) {
        GError* error = nullptr;
        if (result == GTK_PRINT_OPERATION_RESULT_ERROR) gtk_print_operation_get_error(o, &error);
        finish_print(**static_cast<PrintJobPtr*>(data), result, error);
        if (error != nullptr) g_error_free(error);
      }),
      new PrintJobPtr(job), release_job, GConnectFlags(0));
  g_signal_connect_data(
      op, "draw-page",
      G_CALLBACK(+[](GtkPrintOperation* o, GtkPrintContext* context, int page, gpointer data) {
        draw_print_page(o, context, page, **static_cast<PrintJobPtr*>(data));
      }),
      new PrintJobPtr(job), release_job, GConnectFlags(0));

  GtkRoot* root = gtk_widget_get_root(job->root);
  GError* error = nullptr;
  const GtkPrintOperationResult at_once = gtk_print_operation_run(
      op, export_to ? GTK_PRINT_OPERATION_ACTION_EXPORT : GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG,
      GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr, &error);
  // An operation that ended inside run may not emit "done".
  if (at_once != GTK_PRINT_OPERATION_RESULT_IN_PROGRESS) finish_print(*job, at_once, error);
  if (error != nullptr) g_error_free(error);
  std::optional<GtkPrintOperationResult> result = co_await std::move(rx);
  g_object_unref(op);
  co_return result.value_or(GTK_PRINT_OPERATION_RESULT_ERROR);
}

void print(const ViewPtr& view) {
  task::spawn([](ViewPtr v) -> task::Task<void> {
    auto printing = print_document(std::move(v));
    co_await std::move(printing);
  }(view));
}

}  // namespace zv::document
