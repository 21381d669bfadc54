// The small page pictures tool pages show: a page's size and a whole-page
// render, without handing the page the view record.
#include <variant>

#include "zvapp/document/page_services.h"
#include "zvapp/document/view.h"

namespace zv::document {
namespace {

task::Task<std::optional<engine::RenderedPage>> await_render(
    task::Receiver<engine::RenderReply> rx) {
  engine::RenderReply reply = co_await engine::render_page_reply(std::move(rx));
  if (auto* page = std::get_if<engine::RenderedPage>(&reply)) co_return std::move(*page);
  co_return std::nullopt;
}

}  // namespace

std::optional<engine::PageSize> page_size_at(const DocumentView& view, std::uint32_t page) {
  if (page >= view.opened.page_sizes.size()) return std::nullopt;
  return view.opened.page_sizes[page];
}

task::Task<std::optional<engine::RenderedPage>> render_whole_page(const DocumentView& view,
                                                                  std::uint32_t page, float scale) {
  // A preview is never taken back: its flag is never set.
  return await_render(engine::render_page(view.engine, view.id, page, std::nullopt,
                                          engine::JobPriority::High, scale, engine::CancelFlag{}));
}

}  // namespace zv::document
