// ZvPageCanvas: the widget the pages are drawn on. A GtkWidget subclass that
// implements GtkScrollable inside a GtkScrolledWindow; it lays out the pages,
// keeps the adjustments in step with the content, draws tiles and previews
// from its texture caches with the overlays on top, and emits "scrolled" when
// the visible part may have changed. CSS name "zv-canvas".
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "zvapp/ui/object_ref.h"
#include "zvlogic/engine.h"
#include "zvlogic/layout.h"
#include "zvlogic/view/canvas.h"
#include "zvlogic/view/render_caches.h"
#include "zvlogic/view/texture_cache.h"

G_BEGIN_DECLS
#define ZV_TYPE_PAGE_CANVAS (zv_page_canvas_get_type())
G_DECLARE_FINAL_TYPE(ZvPageCanvas, zv_page_canvas, ZV, PAGE_CANVAS, GtkWidget)
G_END_DECLS

namespace zv::canvas {

// A strong reference to a texture; the caches hold these.
using TextureRef = ui::ObjectRef<GdkTexture>;

// Everything below the widget level; render tasks reach it through a weak
// reference to the canvas.
struct CanvasState {
  std::optional<engine::DocumentId> document;
  CanvasOverlays overlays;
  std::vector<layout::PageSize> page_sizes;  // points
  layout::PageLayout layout;
  RenderCaches<TextureRef> caches;  // tiles, previews and what is in flight
  std::optional<engine::EngineHandle> engine;
  double zoom = 1.0;
  std::uint32_t current_page_index = 0;
  bool cover = false;
  layout::ViewMode mode = layout::ViewMode::Continuous;
  bool hovering_link = false;
  // The render epoch of the last frame that asked the engine for pages, and
  // what waits for the next such frame.
  std::optional<std::uint64_t> drawn_epoch;
  std::vector<std::function<void()>> on_drawn;
};

// A texture over rendered pixels, which its bytes take over without a copy.
GdkTexture* texture_from(engine::RenderedPage page);

// A new canvas without a document.
GtkWidget* create();
bool is_canvas(GtkWidget* widget);
// The canvas's state; valid while the widget lives.
CanvasState& state(GtkWidget* canvas);

void relayout(GtkWidget* canvas);
void set_zoom(GtkWidget* canvas, std::optional<ScrollValues> anchor, double zoom);
void set_mode(GtkWidget* canvas, bool cover, layout::ViewMode mode);
// Shows the page's top, or with `top` that height on the page (points from
// its top, as a destination names it) at the viewport's top.
void scroll_to_page(GtkWidget* canvas, std::uint32_t page, std::optional<float> top = std::nullopt);
std::optional<PagePoint> page_point_under(GtkWidget* canvas, double x, double y);
std::optional<IntRect> widget_rect_on(GtkWidget* canvas, std::uint32_t page, const Rect& rect);
Viewport viewport(GtkWidget* canvas);
std::uint32_t page_in_view(GtkWidget* canvas);
void sync_adjustments(GtkWidget* canvas);
void emit_scrolled(GtkWidget* canvas);

// A load replaced the content: in-flight renders cancelled, caches emptied,
// render epoch advanced, engine and document stored, current page clamped,
// page sizes replaced, overlays reset; then relayout.
// The images of the pages `kept` tells stay (the caller made sure they look
// as before).
void reset_for_load(GtkWidget* canvas, const engine::EngineHandle& engine, engine::DocumentId id,
                    std::vector<layout::PageSize> page_sizes,
                    const std::function<bool(std::uint32_t page)>& kept = {});

// Asks the engine at once for what the next frame will draw of the pages
// in view and has neither cached nor on its way (a mapped canvas only), so
// the renders start while the window still takes in a new content.
void request_visible(GtkWidget* canvas);

// Whether a frame has asked the engine for the current content's pages:
// then its renders are queued, and lower-priority work queues behind them.
bool drawn_since_load(GtkWidget* canvas);
// Runs fn once from a low-priority idle after the next such frame (after
// the next idle when one was already drawn), while the canvas lives.
void when_drawn(GtkWidget* canvas, std::function<void()> fn);

// What tests and benchmarks read: renders in flight and cache totals.
CacheTotals totals(GtkWidget* canvas);
std::uint64_t render_epoch(GtkWidget* canvas);

}  // namespace zv::canvas
