#include "zvapp/document/view.h"

#include <adwaita.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "zvapp/dialogs/alert.h"
#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/window/recent.h"
#include "zvlogic/i18n.h"
#include "zvlogic/window_rules.h"

namespace zv::document {
namespace {

constexpr int kFallbackWidth = 900;
constexpr int kPageMargin = 24;

std::string page_text(const DocumentView& v) {
  return std::to_string(v.page_count == 0 ? 0 : v.page + 1) + " / " + std::to_string(v.page_count);
}

void update_controls(DocumentView& v) {
  gtk_label_set_text(GTK_LABEL(v.page_label), page_text(v).c_str());
  gtk_widget_set_sensitive(v.prev, v.page > 0);
  gtk_widget_set_sensitive(v.next, v.page + 1 < v.page_count);
}

// Pixels per point that fit the page into the view's width, at most 1.
float fit_scale(const DocumentView& v) {
  if (v.page >= v.page_sizes.size() || v.page_sizes[v.page].width <= 0) return 1.0f;
  int width = gtk_widget_get_width(v.root);
  if (width <= 0) width = kFallbackWidth;
  const float available = static_cast<float>(std::max(width - 2 * kPageMargin, 1));
  return std::min(1.0f, available / v.page_sizes[v.page].width);
}

GdkTexture* texture_of(const engine::RenderedPage& page) {
  GBytes* bytes = g_bytes_new(page.pixels.data(), page.pixels.size());
  GdkTexture* texture =
      gdk_memory_texture_new(static_cast<int>(page.width), static_cast<int>(page.height),
                             GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, page.stride);
  g_bytes_unref(bytes);
  return texture;
}

task::Task<void> render_current(std::weak_ptr<DocumentView> weak) {
  auto view = weak.lock();
  if (!view || view->shut_down || view->page_count == 0) co_return;
  // A newer render supersedes the one still waiting.
  if (view->pending_render) view->pending_render->cancel();
  engine::CancelFlag cancel;
  view->pending_render = cancel;
  const float scale =
      fit_scale(*view) * static_cast<float>(gtk_widget_get_scale_factor(view->root));
  auto rx = engine::render_page(view->engine, view->id, view->page, std::nullopt,
                                engine::JobPriority::High, scale, cancel);
  view.reset();
  auto awaiting = engine::render_page_reply(std::move(rx));
  engine::RenderReply reply = co_await awaiting;
  view = weak.lock();
  if (!view || view->shut_down || cancel.is_cancelled()) co_return;
  view->pending_render.reset();
  if (const auto* page = std::get_if<engine::RenderedPage>(&reply)) {
    GdkTexture* texture = texture_of(*page);
    gtk_picture_set_paintable(GTK_PICTURE(view->canvas), GDK_PAINTABLE(texture));
    g_object_unref(texture);
    // The page's own size in the view, so that it scrolls rather than
    // shrinking to the visible height.
    const int factor = std::max(gtk_widget_get_scale_factor(view->root), 1);
    gtk_widget_set_size_request(view->canvas, static_cast<int>(page->width) / factor,
                                static_cast<int>(page->height) / factor);
  }
}

void on_prev(GtkButton*, gpointer data) {
  auto* weak = static_cast<std::weak_ptr<DocumentView>*>(data);
  if (auto v = weak->lock(); v && v->page > 0) show_page(v, v->page - 1);
}

void on_next(GtkButton*, gpointer data) {
  auto* weak = static_cast<std::weak_ptr<DocumentView>*>(data);
  if (auto v = weak->lock(); v && v->page + 1 < v->page_count) show_page(v, v->page + 1);
}

void connect_weak(GtkWidget* button, void (*handler)(GtkButton*, gpointer), const ViewPtr& view) {
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(handler), new std::weak_ptr<DocumentView>(view),
      [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<DocumentView>*>(p); },
      GConnectFlags(0));
}

void changed(DocumentView& v) {
  if (v.changed_listener) v.changed_listener();
}

task::Task<bool> write_current(ViewPtr view) {
  const std::filesystem::path path = *view->path;
  const Snapshot bytes = history::current_bytes(view->history);
  const std::size_t index = view->history.current;
  auto writing = files::write_file(path, *bytes);
  auto written = co_await std::move(writing);
  if (!written) {
    const std::string name = window_rules::display_name_of(path);
    dialogs::show_alert(view->root, i18n::fill_placeholders(i18n::tr("save.failed"), {name}),
                        written.error());
    co_return false;
  }
  // The shown entry may have moved while the write ran; the written one is
  // the one that matches the file.
  if (index < view->history.entries.size() && view->history.entries[index] == bytes) {
    view->history.saved = index;
  }
  window::add_recent_file(path);
  changed(*view);
  co_return true;
}

}  // namespace

DocumentView::~DocumentView() {
  if (actions) g_object_unref(actions);
}

ViewPtr build_view(const engine::EngineHandle& engine, TabSource source) {
  auto view = std::make_shared<DocumentView>();
  view->engine = engine;
  view->id = source.id;
  view->path = source.path;
  if (source.display_name) {
    view->display_name = *source.display_name;
  } else if (source.path) {
    view->display_name = window_rules::display_name_of(*source.path);
  }
  if (view->display_name.empty()) view->display_name = "PDF";
  view->history = history::new_history(source.bytes, source.from_file);
  view->page_count = source.document.page_count;
  view->page_sizes = source.document.page_sizes;
  if (source.password) view->passwords.push_back(*source.password);
  view->actions = g_simple_action_group_new();

  view->root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(view->root, "zv-page");
  gtk_widget_set_vexpand(view->root, TRUE);

  GtkWidget* bar = gtk_center_box_new();
  gtk_widget_set_margin_top(bar, 6);
  gtk_widget_set_margin_bottom(bar, 6);
  GtkWidget* nav = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  view->prev = gtk_button_new_from_icon_name("go-previous-symbolic");
  view->next = gtk_button_new_from_icon_name("go-next-symbolic");
  gtk_widget_add_css_class(view->prev, "flat");
  gtk_widget_add_css_class(view->next, "flat");
  view->page_label = gtk_label_new("");
  // "N / M" reads left to right in every language.
  gtk_widget_set_direction(view->page_label, GTK_TEXT_DIR_LTR);
  gtk_label_set_width_chars(GTK_LABEL(view->page_label), 9);
  gtk_widget_add_css_class(view->page_label, "numeric");
  gtk_box_append(GTK_BOX(nav), view->prev);
  gtk_box_append(GTK_BOX(nav), view->page_label);
  gtk_box_append(GTK_BOX(nav), view->next);
  gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar), nav);
  gtk_box_append(GTK_BOX(view->root), bar);

  view->canvas = gtk_picture_new();
  gtk_picture_set_can_shrink(GTK_PICTURE(view->canvas), TRUE);
  gtk_widget_set_halign(view->canvas, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(view->canvas, GTK_ALIGN_START);
  gtk_widget_set_margin_start(view->canvas, kPageMargin);
  gtk_widget_set_margin_end(view->canvas, kPageMargin);
  gtk_widget_set_margin_bottom(view->canvas, kPageMargin);
  gtk_widget_set_focusable(view->canvas, TRUE);
  gtk_widget_add_css_class(view->canvas, "card");  // the page stands out from the background
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), view->canvas);
  gtk_box_append(GTK_BOX(view->root), scroller);

  connect_weak(view->prev, on_prev, view);
  connect_weak(view->next, on_next, view);
  update_controls(*view);
  return view;
}

void show_page(const ViewPtr& view, std::uint32_t page) {
  if (view->shut_down) return;
  view->page = view->page_count == 0 ? 0 : std::min(page, view->page_count - 1);
  update_controls(*view);
  task::spawn(render_current(view));
}

void apply_initial_zoom(const ViewPtr& view) {
  show_page(view, 0);
}

void reload_from_history(const ViewPtr& view, Snapshot snapshot) {
  task::spawn([](std::weak_ptr<DocumentView> weak, Snapshot bytes) -> task::Task<void> {
    std::vector<std::optional<SecretString>> tries{std::nullopt};
    if (auto v = weak.lock()) {
      for (const auto& p : v->passwords) tries.emplace_back(p);
    }
    for (auto& password : tries) {
      auto v = weak.lock();
      if (!v || v->shut_down) co_return;
      auto rx = engine::reload_document(v->engine, v->id, bytes, std::move(password));
      v.reset();
      auto awaiting = engine::reload_document_reply(std::move(rx));
      engine::OpenReply reply = co_await awaiting;
      v = weak.lock();
      if (!v || v->shut_down) co_return;
      if (!reply) continue;
      v->page_count = reply->page_count;
      v->page_sizes = reply->page_sizes;
      show_page(v, v->page);
      changed(*v);
      co_return;
    }
    if (auto v = weak.lock()) changed(*v);
  }(view, std::move(snapshot)));
}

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
  view->display_name = window_rules::display_name_of(*chosen);
  if (view->display_name.empty()) view->display_name = "PDF";
  changed(*view);
  co_return true;
}

void show_tool(const ViewPtr&, const std::string&) {
  // The tools sidebar comes with the full document view.
}

void shutdown(const ViewPtr& view) {
  if (view->shut_down) return;
  view->shut_down = true;
  if (view->pending_render) view->pending_render->cancel();
  view->pending_render.reset();
  engine::close_document(view->engine, view->id);
  view->changed_listener = nullptr;
}

void draw_print_page(GtkPrintOperation*, GtkPrintContext* context, int page,
                     const std::vector<engine::PageSize>& sizes, const engine::EngineHandle& engine,
                     engine::DocumentId id) {
  if (page < 0 || static_cast<std::size_t>(page) >= sizes.size()) return;
  const engine::PageSize size = sizes[static_cast<std::size_t>(page)];
  if (size.width <= 0 || size.height <= 0) return;
  const double w = gtk_print_context_get_width(context);
  const double h = gtk_print_context_get_height(context);
  const double fit = std::min(w / size.width, h / size.height);
  const double dpi = std::max(gtk_print_context_get_dpi_x(context), 1.0);
  const float scale = static_cast<float>(std::max(300.0 * fit / dpi, 0.1));
  auto rendered = engine::render_page_blocking(engine, id, static_cast<std::uint32_t>(page), scale);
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

void report_print_error(GtkPrintOperation* op, GtkWidget* root) {
  GError* error = nullptr;
  gtk_print_operation_get_error(op, &error);
  if (error == nullptr) return;
  dialogs::show_alert(root, i18n::tr("Imprimir…"), error->message);
  g_error_free(error);
}

}  // namespace zv::document
