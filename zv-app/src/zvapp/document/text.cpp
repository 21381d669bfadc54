#include "zvapp/document/text.h"

#include <utility>

#include "zvapp/context/context.h"
#include "zvapp/dialogs/response.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/navigation.h"
#include "zvapp/files/uri.h"
#include "zvlogic/i18n.h"

namespace zv::document {
namespace {

const auto& launcher() {
  return context::context().seams.launch_link;
}

task::Task<void> load_page_text(WeakView weak, task::Receiver<engine::TextReply> rx,
                                std::uint64_t epoch, engine::DocumentId id, std::uint32_t page) {
  engine::TextReply reply = co_await engine::page_text_reply(std::move(rx));
  const ViewPtr view = view_from(weak);
  if (!view) co_return;
  // After a load the pending set was emptied and a newer request for the
  // page may be in flight: leave both alone.
  if (view->content_epoch != epoch || view->id != id) co_return;
  view->pending_page_requests.erase({PageRequest::Text, page});
  if (reply) view->page_texts.insert_or_assign(page, std::move(*reply));
}

task::Task<void> load_page_links(WeakView weak, task::Receiver<engine::LinksReply> rx,
                                 std::uint64_t epoch, std::uint32_t page) {
  engine::LinksReply reply = co_await engine::page_links_reply(std::move(rx));
  const ViewPtr view = view_from(weak);
  if (!view) co_return;
  if (view->content_epoch != epoch) co_return;
  view->pending_page_requests.erase({PageRequest::Links, page});
  if (reply) view->page_links.insert_or_assign(page, std::move(*reply));
}

}  // namespace

void on_canvas_scrolled(const ViewPtr& view) {
  if (view->canvas == nullptr) return;
  // On a fresh load the first layout scrolls before the first frame asks for
  // its tiles: the text and links would go ahead of them on the engine and
  // hold back the first page. They follow that frame's requests instead.
  if (!canvas::drawn_since_load(view->canvas)) {
    if (!view->text_waits_for_canvas) {
      view->text_waits_for_canvas = true;
      canvas::when_drawn(view->canvas, [weak = WeakView(view)] {
        if (ViewPtr v = view_from(weak)) {
          v->text_waits_for_canvas = false;
          on_canvas_scrolled(v);
        }
      });
    }
    refresh_page_status(view);
    return;
  }
  const canvas::Viewport vp = canvas::viewport(view->canvas);
  // A copy: a request must not hold on to the canvas's layout.
  const std::vector<layout::PageRect> visible =
      canvas::visible_pages(canvas::state(view->canvas).layout.rects, vp);
  for (const layout::PageRect& rect : visible) {
    ensure_page_text(view, rect.page);
    ensure_page_links(view, rect.page);
  }
  refresh_page_status(view);
}

void ensure_page_text(const ViewPtr& view, std::uint32_t page) {
  DocumentView& v = *view;
  if (v.page_texts.contains(page)) return;
  if (!v.pending_page_requests.insert({PageRequest::Text, page}).second) return;
  task::spawn(
      load_page_text(view, engine::page_text(v.engine, v.id, page), v.content_epoch, v.id, page));
}

void ensure_page_links(const ViewPtr& view, std::uint32_t page) {
  DocumentView& v = *view;
  if (v.page_links.contains(page)) return;
  if (!v.pending_page_requests.insert({PageRequest::Links, page}).second) return;
  task::spawn(
      load_page_links(view, engine::page_links(v.engine, v.id, page), v.content_epoch, page));
}

std::optional<LinkTarget> link_at(const DocumentView& view, std::uint32_t page, float x, float y) {
  const auto found = view.page_links.find(page);
  if (found == view.page_links.end()) return std::nullopt;
  return link_on_page(found->second, x, y);
}

std::optional<LinkTarget> link_at_widget_point(const DocumentView& view, double x, double y) {
  if (view.canvas == nullptr) return std::nullopt;
  const canvas::CanvasState& s = canvas::state(view.canvas);
  return document::link_under_point(s.layout.rects, s.zoom, canvas::viewport(view.canvas),
                                    view.page_links, x, y);
}

void follow_link(const ViewPtr& view, const LinkTarget& target) {
  if (const auto* page = std::get_if<pdfium::LinkToPage>(&target)) {
    if (view->canvas != nullptr) canvas::scroll_to_page(view->canvas, page->index, page->top);
    refresh_page_status(view);
    return;
  }
  const std::string& uri = std::get<pdfium::LinkToUri>(target).uri;
  if (!link_open_allowed(uri)) {
    show_toast(*view, i18n::tr("link.unsupported"));
    return;
  }
  task::spawn(confirm_open_link(uri, view->root));
}

task::Task<void> confirm_open_link(std::string uri, GtkWidget* parent) {
  // Whoever calls, nothing but a web or mail link reaches the desktop.
  if (!link_open_allowed(uri)) co_return;
  // The tab may close while the question is open.
  GtkWidget* held = parent != nullptr ? GTK_WIDGET(g_object_ref(parent)) : nullptr;
  AdwMessageDialog* dialog =
      dialogs::new_dialog(parent, i18n::tr("link.open.title"),
                          i18n::fill_placeholders(i18n::tr("link.open.message"), {uri}),
                          {{"cancel", std::string(i18n::tr("Cancelar"))},
                           {"open", std::string(i18n::tr("link.open.confirm"))}},
                          "cancel", "cancel");
  auto choosing = dialogs::choose(dialog);
  const dialogs::Answer answer = co_await std::move(choosing);
  if (answer.id == "open") {
    GtkRoot* root = held != nullptr ? gtk_widget_get_root(held) : nullptr;
    GtkWindow* window = root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
    if (launcher()) {
      launcher()(window, uri);
    } else {
      // A launch that fails is not reported: the user asked for it and the
      // desktop says why, if it says anything.
      files::open_uri(window, uri);
    }
  }
  if (held != nullptr) g_object_unref(held);
}

std::string selected_text(const DocumentView& view) {
  return document::selection_text(view.text_selection, view.page_texts).value_or(std::string());
}

void copy_selection(const ViewPtr& view) {
  const std::string text = selected_text(*view);
  if (text.empty() || view->root == nullptr) return;
  gdk_clipboard_set_text(gtk_widget_get_clipboard(view->root), text.c_str());
}

}  // namespace zv::document
