// Placeholder until the page canvas widget lands: a drawing area carrying
// the state, so the rest of the view builds and runs.
#include "zvapp/document/canvas.h"

#include <algorithm>

namespace zv::canvas {

TextureRef::TextureRef(const TextureRef& other) : texture_(other.texture_) {
  if (texture_ != nullptr) g_object_ref(texture_);
}
TextureRef& TextureRef::operator=(const TextureRef& other) {
  if (this != &other) {
    TextureRef copy(other);
    std::swap(texture_, copy.texture_);
  }
  return *this;
}
TextureRef::TextureRef(TextureRef&& other) noexcept : texture_(other.texture_) {
  other.texture_ = nullptr;
}
TextureRef& TextureRef::operator=(TextureRef&& other) noexcept {
  std::swap(texture_, other.texture_);
  return *this;
}
TextureRef::~TextureRef() {
  if (texture_ != nullptr) g_object_unref(texture_);
}

namespace {
constexpr const char* kStateKey = "zv-canvas-state";
}

GtkWidget* create() {
  GtkWidget* w = gtk_drawing_area_new();
  g_object_set_data_full(G_OBJECT(w), kStateKey, new CanvasState,
                         [](gpointer p) { delete static_cast<CanvasState*>(p); });
  gtk_widget_set_focusable(w, TRUE);
  return w;
}
bool is_canvas(GtkWidget* widget) {
  return widget != nullptr && g_object_get_data(G_OBJECT(widget), kStateKey) != nullptr;
}
CanvasState& state(GtkWidget* canvas) {
  return *static_cast<CanvasState*>(g_object_get_data(G_OBJECT(canvas), kStateKey));
}
void relayout(GtkWidget* canvas) {
  gtk_widget_queue_draw(canvas);
}
void set_zoom(GtkWidget* canvas, std::optional<ScrollValues>, double zoom) {
  state(canvas).zoom = clamp_zoom(zoom);
  relayout(canvas);
}
void set_mode(GtkWidget* canvas, bool cover, layout::ViewMode mode) {
  state(canvas).cover = cover;
  state(canvas).mode = mode;
  relayout(canvas);
}
void scroll_to_page(GtkWidget* canvas, std::uint32_t page) {
  auto& s = state(canvas);
  if (s.page_sizes.empty()) return;
  s.current_page_index = std::min<std::uint32_t>(page, s.page_sizes.size() - 1);
}
std::optional<PagePoint> page_point_at(GtkWidget*, double, double) {
  return std::nullopt;
}
std::optional<IntRect> widget_rect_for(GtkWidget*, std::uint32_t, const Rect&) {
  return std::nullopt;
}
Viewport viewport(GtkWidget* canvas) {
  return {0, 0, static_cast<double>(gtk_widget_get_width(canvas)),
          static_cast<double>(gtk_widget_get_height(canvas))};
}
std::uint32_t current_page(GtkWidget* canvas) {
  return state(canvas).current_page_index;
}
void sync_adjustments(GtkWidget*) {}
void emit_scrolled(GtkWidget*) {}
void reset_for_load(GtkWidget* canvas, const engine::EngineHandle& engine, engine::DocumentId id,
                    std::vector<layout::PageSize> page_sizes) {
  auto& s = state(canvas);
  s.caches.reset_for_load();
  s.engine = engine;
  s.document = id;
  s.page_sizes = std::move(page_sizes);
  s.current_page_index =
      s.page_sizes.empty() ? 0
                           : std::min<std::uint32_t>(s.current_page_index, s.page_sizes.size() - 1);
  s.overlays = {};
  relayout(canvas);
}
CacheTotals totals(GtkWidget* canvas) {
  return state(canvas).caches.totals();
}
std::uint64_t render_epoch(GtkWidget* canvas) {
  return state(canvas).caches.render_epoch();
}

}  // namespace zv::canvas
