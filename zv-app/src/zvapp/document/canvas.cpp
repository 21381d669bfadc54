// The page canvas widget: a GtkWidget subclass implementing GtkScrollable.
// Layout, tile choice, zoom anchoring and adjustment values come from the
// toolkit-free models in zvlogic/view/canvas.h; this file wires them to the
// widget, draws the frame and turns the engine's pixels into textures.
#include "zvapp/document/canvas.h"

#include <adwaita.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "zvapp/ui/connect.h"
#include "zvapp/ui/page_image.h"
#include "zvlogic/style_sheet.h"
#include "zvlogic/task.h"

namespace zv::canvas {

namespace {

// Pairs a watched adjustment with its "value-changed" handler. The entry's own reference is
// separate from the one in the hadjustment or vadjustment slot, so the adjustment is still alive
// when dispose or finalize disconnects the handler.
struct Connection {
  GtkAdjustment* adjustment = nullptr;  // strong reference
  gulong handler = 0;
};

}  // namespace
}  // namespace zv::canvas

// ---- the GObject class ---------------------------------------------------------

struct _ZvPageCanvas {
  GtkWidget parent_instance;
  // Owned, made in init and deleted in finalize. It is a raw pointer because GObject allocates the
  // instance as plain memory and runs no C++ constructors or destructors on it.
  zv::canvas::CanvasState* state;
  GtkAdjustment* hadjustment;
  GtkAdjustment* vadjustment;
  GtkScrollablePolicy hscroll_policy;
  GtkScrollablePolicy vscroll_policy;
  std::vector<zv::canvas::Connection>* connections;
  // Set once by dispose. The instance can live on while someone holds a reference, so callbacks
  // that may arrive late test this flag before they act.
  bool disposed;
  // Inside size_allocate, and whether a "scrolled" waits for its end.
  bool allocating;
  bool scrolled_pending;
};

namespace {

// Numbering starts at 1 because GObject reserves property id 0.
enum Property : guint {
  kPropHadjustment = 1,
  kPropVadjustment,
  kPropHscrollPolicy,
  kPropVscrollPolicy,
};

// Filled in by class_init, which runs before the first instance exists, so emit_scrolled can rely
// on it.
guint g_scrolled_signal = 0;

// Nothing to fill in: the interface's only virtual function is optional, and its four properties
// are taken over in class_init.
void zv_page_canvas_scrollable_init(GtkScrollableInterface*) {}

}  // namespace

G_DEFINE_TYPE_WITH_CODE(ZvPageCanvas, zv_page_canvas, GTK_TYPE_WIDGET,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_SCROLLABLE, zv_page_canvas_scrollable_init))

namespace zv::canvas {
namespace {

ZvPageCanvas* self_of(GtkWidget* w) {
  return ZV_PAGE_CANVAS(w);
}

// What render tasks and signal handlers hold of a canvas.
using WeakCanvas = ui::WeakRef<ZvPageCanvas>;
using Strong = ui::ObjectRef<ZvPageCanvas>;

// The canvas while it lives and is not disposed.
Strong lock_live(const WeakCanvas& weak) {
  // The strong reference keeps the canvas alive for as long as the caller holds the result. A
  // successful lock is not enough by itself, since a disposed canvas may still be referenced
  // elsewhere.
  Strong canvas = weak.lock();
  if (canvas && canvas.get()->disposed) return {};
  return canvas;
}

void connect_adjustment(GtkWidget* canvas, GtkAdjustment* adjustment) {
  const gulong id = ui::connect(
      adjustment, "value-changed", self_of(canvas), [](ZvPageCanvas* self, GtkAdjustment*) {
        if (self->disposed) return;
        // The redraw is queued even during an allocation; only the "scrolled" signal has to wait.
        gtk_widget_queue_draw(GTK_WIDGET(self));
        if (!self->allocating) {
          emit_scrolled(GTK_WIDGET(self));
          return;
        }
        // What "scrolled" changes (the page and zoom
        // labels, the actions' menus) resizes widgets
        // of the tab: asked for while the tab is being
        // allocated, GTK loses the request and the
        // window's content stays unallocated, drawn
        // blank. It follows the layout instead.
        if (self->scrolled_pending) return;
        // Both adjustments may move in one allocation. The flag folds their changes into a single
        // idle callback, so listeners hear one "scrolled" for the finished layout.
        self->scrolled_pending = true;
        ui::add_idle(G_PRIORITY_HIGH_IDLE, GTK_WIDGET(self), [](GtkWidget* c) {
          // Cleared before the signal goes out, so a change made by a listener during a later
          // allocation can schedule its own callback. The disposed test follows because the canvas
          // may have been disposed while the idle was waiting.
          self_of(c)->scrolled_pending = false;
          if (!self_of(c)->disposed) emit_scrolled(c);
        });
      });
  self_of(canvas)->connections->push_back({GTK_ADJUSTMENT(g_object_ref(adjustment)), id});
}

bool connected(GtkWidget* canvas, GtkAdjustment* adjustment) {
  const auto& list = *self_of(canvas)->connections;
  return std::any_of(list.begin(), list.end(),
                     [&](const Connection& c) { return c.adjustment == adjustment; });
}

// Puts an adjustment, or null, into one of the two slots. The value is watched first, then
// referenced, then swapped in, and at the end its range is set from the current layout.
void store_adjustment(GtkWidget* canvas, GtkAdjustment** slot, GtkAdjustment* value) {
  // The same adjustment given again is watched once, so one change is one
  // "scrolled".
  if (value != nullptr && !connected(canvas, value)) connect_adjustment(canvas, value);
  // A new GtkAdjustment has a floating reference, which this call turns into the slot's own. It
  // must come before the unref of the old value: when the same adjustment is set again, the unref
  // could otherwise drop its last reference.
  if (value != nullptr) g_object_ref_sink(value);
  if (*slot != nullptr) g_object_unref(*slot);
  *slot = value;
  // A fresh adjustment knows nothing of the pages yet, so it gets its range and page size here
  // without waiting for the next allocation.
  sync_adjustments(canvas);
}

// ---- textures and render replies ----

// A texture over the rendered pixels, which the texture's bytes take over
// without a copy; none for a reply whose geometry does not hold up.
std::optional<TextureRef> make_texture(engine::RenderedPage page) {
  // Four bytes per pixel, computed in 64 bits: a width of 1073741824 times 4 would wrap to 0 in 32
  // bits and pass the stride test.
  const std::uint64_t row = std::uint64_t{page.width} * 4;
  // The zero tests come first so that height - 1 cannot wrap. The last row needs no padding: 100
  // pixels wide, stride 512 and 3 rows need 512 * 2 + 400 = 1424 bytes, not 1536. The G_MAXINT
  // limits cover the casts to int in texture_from.
  if (page.width == 0 || page.height == 0 || page.stride < row ||
      page.pixels.size() < std::uint64_t{page.stride} * (page.height - 1) + row ||
      page.width > static_cast<std::uint32_t>(G_MAXINT) ||
      page.height > static_cast<std::uint32_t>(G_MAXINT)) {
    return std::nullopt;
  }
  return TextureRef(texture_from(std::move(page)));
}

// Drops the reply when the content changed since the request; otherwise the
// request is over, and a picture is cached and drawn.
template <class Finish>
void take_reply(const WeakCanvas& weak, engine::RenderReply reply, std::uint64_t epoch,
                Finish finish) {
  // Held to the end of the function, so neither finish nor the queued draw can work on a canvas
  // that has just been freed.
  const Strong canvas = lock_live(weak);
  if (!canvas) return;
  GtkWidget* widget = GTK_WIDGET(canvas.get());
  CanvasState& s = state(widget);
  // A stale reply leaves without calling finish, because the request it answers belongs to content
  // the caches have already dropped.
  if (s.caches.render_epoch() != epoch) return;
  std::optional<TextureRef> texture;
  std::uint64_t bytes = 0;
  if (auto* page = std::get_if<engine::RenderedPage>(&reply)) {
    // The size is read before the page is moved into make_texture.
    bytes = texture_bytes(page->width, page->height);
    texture = make_texture(std::move(*page));
  }
  const bool drawn = texture.has_value();
  // Called without a texture too, when the engine reported no page or the geometry was rejected.
  // Otherwise the request would stay marked as on its way and the picture would not be asked for
  // again.
  finish(s.caches, std::move(texture), bytes);
  if (drawn) gtk_widget_queue_draw(widget);
}

task::Task<void> render_tile(WeakCanvas weak, task::Receiver<engine::RenderReply> rx,
                             std::uint64_t epoch, TileKey key) {
  // The coroutine's parameters are passed by value and so live in its frame across the wait. The
  // weak reference lets the canvas go away while the engine is still rendering.
  engine::RenderReply reply = co_await engine::render_page_reply(std::move(rx));
  // Capturing by reference is fine here because take_reply calls the function before it returns
  // and does not keep it.
  take_reply(weak, std::move(reply), epoch, [&](auto& caches, auto texture, std::uint64_t bytes) {
    caches.finish_tile(epoch, key, std::move(texture), bytes);
  });
}

task::Task<void> render_preview(WeakCanvas weak, task::Receiver<engine::RenderReply> rx,
                                std::uint64_t epoch, std::uint32_t page) {
  engine::RenderReply reply = co_await engine::render_page_reply(std::move(rx));
  take_reply(weak, std::move(reply), epoch, [&](auto& caches, auto texture, std::uint64_t bytes) {
    caches.finish_preview(epoch, page, std::move(texture), bytes);
  });
}

// ---- drawing ----

struct Palette {
  GdkRGBA shadow;
  GdkRGBA page;
  GdkRGBA selection;
  GdkRGBA frame;
  GdkRGBA hit;
  GdkRGBA current_hit;
  GdkRGBA field;
};

// The page stays white in the dark theme as well. Overlay fills are translucent so that the text
// beneath them remains readable; only the annotation frame is opaque.
Palette palette(bool dark) {
  const style_sheet::Rgb accent = style_sheet::accent(dark);
  const float ar = accent.r;
  const float ag = accent.g;
  const float ab = accent.b;
  return {
      {0, 0, 0, dark ? 0.5f : 0.18f},
      {1, 1, 1, 1},
      {ar, ag, ab, 0.3f},
      {ar, ag, ab, 1},
      {1, 0.85f, 0, 0.35f},
      {1, 0.55f, 0, 0.55f},
      {0.25f, 0.45f, 0.95f, 0.12f},
  };
}

graphene_rect_t graphene(const WidgetRectF& r) {
  graphene_rect_t g;
  graphene_rect_init(&g, static_cast<float>(r.x), static_cast<float>(r.y),
                     static_cast<float>(r.width), static_cast<float>(r.height));
  return g;
}

// A rectangle in page points as widget pixels on the page at `page`.
WidgetRectF on_page(const Rect& r, const WidgetRectF& page, double zoom) {
  // With zoom 1.5 and the page's left edge at 20, a rectangle at x = 100 and 40 wide lands at 100
  // * 1.5 + 20 = 170 and is 60 wide.
  return {r.x * zoom + page.x, r.y * zoom + page.y, r.width * zoom, r.height * zoom};
}

void fill(GtkSnapshot* snapshot, const WidgetRectF& r, const GdkRGBA& colour) {
  const graphene_rect_t g = graphene(r);
  gtk_snapshot_append_color(snapshot, &colour, &g);
}

// Paints everything that lies over one page's picture. Later parts cover earlier ones: search
// hits, selection, form fields, the annotation frame, then the ink stroke. Each part is skipped
// when it has nothing for page p.
void draw_overlays(GtkSnapshot* snapshot, const CanvasState& s, std::uint32_t p,
                   const WidgetRectF& page, const Palette& colours, double width, double height) {
  const CanvasOverlays& o = s.overlays;
  if (auto hits = o.search_highlights.find(p); hits != o.search_highlights.end()) {
    for (std::size_t i = 0; i < hits->second.size(); ++i) {
      // A hit is identified by its page and its index in that page's list. It may consist of
      // several rectangles, and all of them get the same colour.
      const bool current = o.current_highlight && *o.current_highlight == HighlightRef{p, i};
      for (const Rect& r : hits->second[i]) {
        fill(snapshot, on_page(r, page, s.zoom), current ? colours.current_hit : colours.hit);
      }
    }
  }
  if (auto sel = o.selection_highlights.find(p); sel != o.selection_highlights.end()) {
    for (const Rect& r : sel->second) fill(snapshot, on_page(r, page, s.zoom), colours.selection);
  }
  if (auto fields = o.field_outlines.find(p); fields != o.field_outlines.end()) {
    for (const Rect& r : fields->second) fill(snapshot, on_page(r, page, s.zoom), colours.field);
  }
  if (o.selected_annotation && o.selected_annotation->page == p) {
    const SelectedAnnotation& a = *o.selected_annotation;
    // Shifted by the pending offset and grown by 2 points on each side: x = 50, dx = 5 and width
    // 30 give x = 53 and width 34. This margin scales with the zoom, while the border width and
    // corner radius below are fixed widget pixels.
    const Rect framed{a.rect.x + a.dx - 2, a.rect.y + a.dy - 2, a.rect.width + 4,
                      a.rect.height + 4};
    GskRoundedRect rounded;
    const graphene_rect_t bounds = graphene(on_page(framed, page, s.zoom));
    gsk_rounded_rect_init_from_rect(&rounded, &bounds, 3);
    const float widths[4] = {2, 2, 2, 2};
    const GdkRGBA borders[4] = {colours.frame, colours.frame, colours.frame, colours.frame};
    gtk_snapshot_append_border(snapshot, &rounded, widths, borders);
  }
  // One point makes no line segment, so the stroke appears from the second point on.
  if (o.ink_preview && o.ink_preview->page == p && o.ink_preview->points.size() >= 2) {
    const InkPreview& ink = *o.ink_preview;
    // The drawing area is the whole viewport rather than the page, so a stroke that runs past the
    // page edge is still shown.
    const WidgetRectF all{0, 0, width, height};
    const graphene_rect_t bounds = graphene(all);
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
    cairo_set_source_rgba(cr, ink.r, ink.g, ink.b, 1);
    // Two page points wide, so the line grows with the page: 3 pixels at zoom 1.5.
    cairo_set_line_width(cr, 2 * s.zoom);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    bool first = true;
    for (const auto& [x, y] : ink.points) {
      const double wx = x * s.zoom + page.x;
      const double wy = y * s.zoom + page.y;
      if (first) {
        cairo_move_to(cr, wx, wy);
      } else {
        cairo_line_to(cr, wx, wy);
      }
      first = false;
    }
    cairo_stroke(cr);
    // The snapshot hands over ownership of the context; destroying it completes the drawing node.
    cairo_destroy(cr);
  }
}

// The waiters run outside the frame, after what the main loop has to do
// first (the replies of the renders the frame asked for included).
void run_drawn_soon(GtkWidget* widget) {
  ui::add_idle(G_PRIORITY_LOW, WeakCanvas(self_of(widget)), [](ZvPageCanvas* canvas) {
    if (canvas->disposed) return;
    // The list is emptied before the calls, so a waiter may call when_drawn without disturbing
    // this loop. If several frames each scheduled an idle, the later ones find nothing left to
    // run.
    std::vector<std::function<void()>> waiting = std::exchange(canvas->state->on_drawn, {});
    for (auto& fn : waiting) fn();
  });
}

// Asks the engine for a page's preview, when it is neither cached nor on
// its way.
void want_preview(GtkWidget* widget, CanvasState& s, std::uint32_t p, std::uint64_t epoch) {
  const std::optional<float> preview_at = preview_scale(s.page_sizes, p);
  // The scale is tested first: begin_preview records a request, and a record for a page without a
  // usable scale would have no reply to end it.
  if (preview_at && s.caches.begin_preview(p)) {
    // Callers must have checked that engine and document are set, as both are dereferenced here.
    // No source rectangle is given, unlike for a tile, and the new cancel flag is not kept, so
    // this render runs to its end.
    auto rx = engine::render_page(*s.engine, *s.document, p, std::nullopt,
                                  engine::JobPriority::High, *preview_at, engine::CancelFlag{});
    task::spawn(render_preview(WeakCanvas(self_of(widget)), std::move(rx), epoch, p));
  }
}

// Asks the engine for a tile, when it is not on its way.
void want_tile(GtkWidget* widget, CanvasState& s, const TilePlan& tile, std::uint32_t p,
               float tile_scale, std::uint64_t epoch) {
  // The flag from begin_tile goes along with the engine's job, which ties the job to the cache's
  // record of it and lets the caches cancel it later.
  if (std::optional<engine::CancelFlag> flag = s.caches.begin_tile(tile.key)) {
    auto rx = engine::render_page(*s.engine, *s.document, p, tile.source, engine::JobPriority::High,
                                  tile_scale, *flag);
    task::spawn(render_tile(WeakCanvas(self_of(widget)), std::move(rx), epoch, tile.key));
  }
}

// A soft shadow under a page, one pixel down, fading over four pixels. It is
// made of sharp rings rather than one blurred shadow: GSK's cairo renderer
// blurs a shadow again on every frame, which took a third of the main
// thread's time while pages were drawn.
void append_page_shadow(GtkSnapshot* snapshot, const graphene_rect_t& bounds,
                        const GdkRGBA& shadow) {
  GskRoundedRect outline;
  gsk_rounded_rect_init_from_rect(&outline, &bounds, 0);
  constexpr struct {
    float spread;
    float alpha;
  } kRings[] = {{4, 0.045f}, {3, 0.11f}, {2, 0.22f}, {1, 0.25f}};
  // The rings overlap, so the darkness adds up towards the page: the outermost pixel gets only the
  // first ring, while the one next to the page gets all four. In the light theme the innermost
  // ring's own alpha is 0.18 * 0.25 = 0.045.
  for (const auto& ring : kRings) {
    const GdkRGBA colour{shadow.red, shadow.green, shadow.blue, shadow.alpha * ring.alpha};
    gtk_snapshot_append_outset_shadow(snapshot, &outline, &colour, 0, 1, ring.spread, 0);
  }
}

// Draws each visible page in layers: shadow, white sheet, preview, tiles, overlays. A missing tile
// lets the preview show through, and a missing preview the white sheet. Missing pictures are
// requested on the way; their replies queue another frame, and requests already on their way are
// not repeated.
void snapshot_pages(GtkWidget* widget, GtkSnapshot* snapshot) {
  CanvasState& s = state(widget);
  const Viewport vp = viewport(widget);
  const double scale = display_scale(gtk_widget_get_scale_factor(widget));
  const bool dark = adw_style_manager_get_dark(adw_style_manager_get_default());
  const Palette colours = palette(dark);
  const bool cairo = ui::drawn_by_cairo(widget);
  const FrameScale frame = frame_scale(s.zoom, scale);
  // Without an engine and a document, cached pictures are still drawn but nothing is requested.
  const bool can_request = s.engine.has_value() && s.document.has_value();
  const std::uint64_t epoch = s.caches.render_epoch();
  const std::optional<float> tile_scale = render_scale_value(frame.render_scale);
  WantedTiles wanted;

  for (const layout::PageRect& rect : visible_pages(s.layout.rects, vp)) {
    const std::uint32_t p = rect.page;
    const WidgetRectF page = page_widget_rect(rect, vp);
    const graphene_rect_t bounds = graphene(page);

    append_page_shadow(snapshot, bounds, colours.shadow);
    gtk_snapshot_append_color(snapshot, &colours.page, &bounds);

    if (const TextureRef* preview = s.caches.previews.touch(p)) {
      ui::append_page_image(snapshot, cairo, preview->get(), bounds);
    } else if (can_request) {
      want_preview(widget, s, p, epoch);
    }

    for (const TilePlan& tile : visible_tiles(rect, vp, frame)) {
      // Cached tiles are recorded as well as missing ones, so the set describes the whole frame.
      wanted.insert(tile.key);
      if (const TextureRef* cached = s.caches.tiles.touch(tile.key)) {
        const graphene_rect_t dest = graphene(tile.dest);
        ui::append_page_image(snapshot, cairo, cached->get(), dest);
      } else if (can_request && tile_scale) {
        want_tile(widget, s, tile, p, *tile_scale, epoch);
      }
    }

    draw_overlays(snapshot, s, p, page, colours, vp.width, vp.height);
  }
  // Must follow the loop, when the tiles of all visible pages are known. Run earlier, it would
  // cancel renders that a later page still needs.
  s.caches.cancel_unwanted(wanted);
  if (can_request) {
    // Marks the current content as drawn, which drawn_since_load compares against. Frames without
    // a document do not count, so the waiters stay queued.
    s.drawn_epoch = epoch;
    if (!s.on_drawn.empty()) run_drawn_soon(widget);
  }
}

}  // namespace

// Width and height are narrowed to int without a test here, so they must already lie within
// G_MAXINT, as make_texture ensures.
GdkTexture* texture_from(engine::RenderedPage page) {
  return ui::page_texture(std::move(page.pixels), static_cast<int>(page.width),
                          static_cast<int>(page.height), page.stride);
}

}  // namespace zv::canvas

using zv::canvas::self_of;

static void zv_page_canvas_set_property(GObject* object, guint id, const GValue* value,
                                        GParamSpec* pspec) {
  GtkWidget* w = GTK_WIDGET(object);
  ZvPageCanvas* self = self_of(w);
  switch (id) {
    case kPropHadjustment:
      // The GValue only lends its object; store_adjustment takes the references the canvas needs.
      zv::canvas::store_adjustment(w, &self->hadjustment,
                                   static_cast<GtkAdjustment*>(g_value_get_object(value)));
      break;
    case kPropVadjustment:
      zv::canvas::store_adjustment(w, &self->vadjustment,
                                   static_cast<GtkAdjustment*>(g_value_get_object(value)));
      break;
    case kPropHscrollPolicy:
      self->hscroll_policy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
      break;
    case kPropVscrollPolicy:
      self->vscroll_policy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void zv_page_canvas_get_property(GObject* object, guint id, GValue* value,
                                        GParamSpec* pspec) {
  ZvPageCanvas* self = self_of(GTK_WIDGET(object));
  switch (id) {
    case kPropHadjustment:
      g_value_set_object(value, self->hadjustment);
      break;
    case kPropVadjustment:
      g_value_set_object(value, self->vadjustment);
      break;
    case kPropHscrollPolicy:
      g_value_set_enum(value, self->hscroll_policy);
      break;
    case kPropVscrollPolicy:
      g_value_set_enum(value, self->vscroll_policy);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

// GObject may run dispose more than once, so the canvas's own part is guarded, while the parent's
// is called each time. The state stays allocated, because the object can still be reached until
// finalize.
static void zv_page_canvas_dispose(GObject* object) {
  ZvPageCanvas* self = self_of(GTK_WIDGET(object));
  if (!self->disposed) {
    self->disposed = true;
    for (const auto& c : *self->connections) {
      g_signal_handler_disconnect(c.adjustment, c.handler);
      g_object_unref(c.adjustment);
    }
    // Emptied so that finalize does not disconnect and release the same entries a second time.
    self->connections->clear();
    // Previews in flight finish; their replies find no canvas.
    self->state->caches.cancel_tiles();
  }
  G_OBJECT_CLASS(zv_page_canvas_parent_class)->dispose(object);
}

static void zv_page_canvas_finalize(GObject* object) {
  ZvPageCanvas* self = self_of(GTK_WIDGET(object));
  g_clear_object(&self->hadjustment);
  g_clear_object(&self->vadjustment);
  // Usually empty after dispose; it catches an adjustment that was set between dispose and
  // finalize.
  for (const auto& c : *self->connections) {
    g_signal_handler_disconnect(c.adjustment, c.handler);
    g_object_unref(c.adjustment);
  }
  delete self->connections;
  delete self->state;
  // Comes last, since the parent's finalize ends with the instance's memory being freed.
  G_OBJECT_CLASS(zv_page_canvas_parent_class)->finalize(object);
}

static void zv_page_canvas_constructed(GObject* object) {
  G_OBJECT_CLASS(zv_page_canvas_parent_class)->constructed(object);
  gtk_widget_set_focusable(GTK_WIDGET(object), TRUE);
  // A page scrolled partly out of view is drawn at coordinates beyond the widget's edges; clipping
  // keeps it off the neighbouring widgets.
  gtk_widget_set_overflow(GTK_WIDGET(object), GTK_OVERFLOW_HIDDEN);
}

// The pages' extent at the zoom, whatever the width: the scrolled window
// decides from it whether a scrollbar shows as the adjustments will, and does
// not have to change its mind (and queue a resize) when the allocation below
// sets them.
static void zv_page_canvas_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum,
                                   int* natural, int* minimum_baseline, int* natural_baseline) {
  const zv::canvas::CanvasState& s = zv::canvas::state(widget);
  const zv::layout::PageLayout pages =
      zv::layout::layout_pages(s.page_sizes, s.cover, s.mode, s.current_page_index, s.zoom,
                               std::numeric_limits<double>::quiet_NaN());
  // Rounded up, so an extent of 841.3 asks for 842 pixels and the last fraction is not cut off.
  // Minimum and natural size are the same, and -1 stands for no baseline.
  const double extent =
      orientation == GTK_ORIENTATION_HORIZONTAL ? pages.content_width : pages.content_height;
  *minimum = *natural = static_cast<int>(std::ceil(extent));
  *minimum_baseline = *natural_baseline = -1;
}

static void zv_page_canvas_size_allocate(GtkWidget* widget, int width, int height, int baseline) {
  GTK_WIDGET_CLASS(zv_page_canvas_parent_class)->size_allocate(widget, width, height, baseline);
  ZvPageCanvas* self = ZV_PAGE_CANVAS(widget);
  // Setting the adjustments in relayout runs their "value-changed" handlers at once. The flag
  // makes those handlers postpone "scrolled" and keeps relayout from queueing another resize out
  // of this allocation.
  self->allocating = true;
  zv::canvas::relayout(widget);
  self->allocating = false;
}

static void zv_page_canvas_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  zv::canvas::snapshot_pages(widget, snapshot);
}

static void zv_page_canvas_class_init(ZvPageCanvasClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  object_class->set_property = zv_page_canvas_set_property;
  object_class->get_property = zv_page_canvas_get_property;
  object_class->dispose = zv_page_canvas_dispose;
  object_class->finalize = zv_page_canvas_finalize;
  object_class->constructed = zv_page_canvas_constructed;
  widget_class->measure = zv_page_canvas_measure;
  widget_class->size_allocate = zv_page_canvas_size_allocate;
  widget_class->snapshot = zv_page_canvas_snapshot;

  // The names must match those of GtkScrollable, because a scrolled window hands over its
  // adjustments through these properties.
  g_object_class_override_property(object_class, kPropHadjustment, "hadjustment");
  g_object_class_override_property(object_class, kPropVadjustment, "vadjustment");
  g_object_class_override_property(object_class, kPropHscrollPolicy, "hscroll-policy");
  g_object_class_override_property(object_class, kPropVscrollPolicy, "vscroll-policy");

  g_scrolled_signal = g_signal_new("scrolled", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0,
                                   nullptr, nullptr, nullptr, G_TYPE_NONE, 0);

  gtk_widget_class_set_css_name(widget_class, "zv-canvas");
  gtk_widget_class_set_accessible_role(widget_class, GTK_ACCESSIBLE_ROLE_DOCUMENT);
}

static void zv_page_canvas_init(ZvPageCanvas* self) {
  // Allocated here because property setters can run right after init, and store_adjustment already
  // uses both the state and the connection list.
  self->state = new zv::canvas::CanvasState;
  self->hadjustment = nullptr;
  self->vadjustment = nullptr;
  self->hscroll_policy = GTK_SCROLL_MINIMUM;
  self->vscroll_policy = GTK_SCROLL_MINIMUM;
  self->connections = new std::vector<zv::canvas::Connection>;
  self->disposed = false;
  self->allocating = false;
  self->scrolled_pending = false;
}

// ---- operations ------------------------------------------------------------------

namespace zv::canvas {

GtkWidget* create() {
  // The new widget has a floating reference, which the container it is added to takes over.
  return GTK_WIDGET(g_object_new(zv_page_canvas_get_type(), nullptr));
}

bool is_canvas(GtkWidget* widget) {
  return widget != nullptr && ZV_IS_PAGE_CANVAS(widget);
}

CanvasState& state(GtkWidget* canvas) {
  return *self_of(canvas)->state;
}

namespace {

double adjustment_value(GtkAdjustment* a) {
  // A canvas without an adjustment behaves as if scrolled to its top left corner.
  return a != nullptr ? gtk_adjustment_get_value(a) : 0.0;
}

void configure(GtkAdjustment* a, double content, double size) {
  if (a == nullptr) return;
  const AdjustmentValues v = adjustment_values(content, size, gtk_adjustment_get_value(a));
  // All values are set in one call, so listeners do not see a new range paired with an old value.
  // The value passed in may differ from the current one, in which case "value-changed" fires from
  // here.
  gtk_adjustment_configure(a, v.value, v.lower, v.upper, v.step_increment, v.page_increment,
                           v.page_size);
}

}  // namespace

// Recomputes the page rectangles, then the adjustments, which read the content size from the new
// layout. The resize request is left out during an allocation, as each allocation would otherwise
// ask for the next.
void relayout(GtkWidget* canvas) {
  CanvasState& s = state(canvas);
  s.layout = layout::layout_pages(s.page_sizes, s.cover, s.mode, s.current_page_index, s.zoom,
                                  static_cast<double>(gtk_widget_get_width(canvas)));
  sync_adjustments(canvas);
  gtk_widget_queue_draw(canvas);
  // The pages' extent may have changed with the zoom, the mode or the pages.
  if (!self_of(canvas)->allocating) gtk_widget_queue_resize(canvas);
}

// Works from the stored layout and does not recompute it, so after a change to zoom, mode or pages
// relayout has to be called instead.
void sync_adjustments(GtkWidget* canvas) {
  const CanvasState& s = state(canvas);
  const double content_w = s.layout.content_width;
  const double content_h = s.layout.content_height;
  ZvPageCanvas* self = self_of(canvas);
  configure(self->hadjustment, content_w, static_cast<double>(gtk_widget_get_width(canvas)));
  configure(self->vadjustment, content_h, static_cast<double>(gtk_widget_get_height(canvas)));
}

void set_zoom(GtkWidget* canvas, std::optional<ScrollValues> anchor, double zoom) {
  const double z = clamp_zoom(zoom);
  // Taken before relayout, which may already move the adjustments; the anchor has to be worked out
  // from the position the user saw.
  const Viewport before = viewport(canvas);
  CanvasState& s = state(canvas);
  if (!zoom_changes(s.zoom, z)) return;
  s.zoom = z;
  // Tiles still being rendered are for the old zoom and would no longer be drawn.
  s.caches.cancel_tiles();
  const double old_w = s.layout.content_width;
  const double old_h = s.layout.content_height;
  relayout(canvas);
  const ScrollValues to = anchored_scroll(before, anchor, old_w, old_h, s.layout.content_width,
                                          s.layout.content_height);
  ZvPageCanvas* self = self_of(canvas);
  // Set only after relayout has widened the range, because GTK clamps the value to upper minus
  // page size: with upper 1000 and page size 600 nothing beyond 400 is accepted.
  if (self->hadjustment != nullptr) gtk_adjustment_set_value(self->hadjustment, to.x);
  if (self->vadjustment != nullptr) gtk_adjustment_set_value(self->vadjustment, to.y);
}

void set_mode(GtkWidget* canvas, bool cover, layout::ViewMode mode) {
  // Read before the mode changes, since the answer depends on the old mode and layout. The scroll
  // at the end brings the same page back into view.
  const std::uint32_t page = page_in_view(canvas);
  CanvasState& s = state(canvas);
  s.cover = cover;
  s.mode = mode;
  relayout(canvas);
  scroll_to_page(canvas, page);
}

void scroll_to_page(GtkWidget* canvas, std::uint32_t page, std::optional<float> top) {
  CanvasState& s = state(canvas);
  const std::optional<std::uint32_t> target = scroll_target(page, s.page_sizes.size());
  if (!target) return;
  s.current_page_index = *target;
  // In these two modes the layout depends on the current page, so the rectangles must be rebuilt
  // before the target is looked up.
  if (s.mode == layout::ViewMode::Single || s.mode == layout::ViewMode::TwoUp) relayout(canvas);
  const auto found = std::find_if(s.layout.rects.begin(), s.layout.rects.end(),
                                  [&](const layout::PageRect& r) { return r.page == *target; });
  GtkAdjustment* v = self_of(canvas)->vadjustment;
  if (found != s.layout.rects.end() && v != nullptr) {
    gtk_adjustment_set_value(v, scroll_value_for(*found, s.zoom, top));
  }
  gtk_widget_queue_draw(canvas);
  // Emitted explicitly because a new page in single mode may leave the scroll value unchanged, and
  // then no "value-changed" fires. When the value does change, listeners hear "scrolled" twice.
  emit_scrolled(canvas);
}

std::optional<PagePoint> page_point_under(GtkWidget* canvas, double x, double y) {
  const CanvasState& s = state(canvas);
  return canvas::page_point_at(s.layout.rects, s.zoom, viewport(canvas), x, y);
}

std::optional<IntRect> widget_rect_on(GtkWidget* canvas, std::uint32_t page, const Rect& rect) {
  const CanvasState& s = state(canvas);
  return canvas::widget_rect_for(s.layout.rects, s.zoom, viewport(canvas), page, rect);
}

Viewport viewport(GtkWidget* canvas) {
  ZvPageCanvas* self = self_of(canvas);
  // A copy of the values at this moment, so a caller can keep it across a relayout and compare.
  return {adjustment_value(self->hadjustment), adjustment_value(self->vadjustment),
          static_cast<double>(gtk_widget_get_width(canvas)),
          static_cast<double>(gtk_widget_get_height(canvas))};
}

std::uint32_t page_in_view(GtkWidget* canvas) {
  const CanvasState& s = state(canvas);
  return canvas::current_page(s.layout.rects, s.mode, s.current_page_index, viewport(canvas));
}

void emit_scrolled(GtkWidget* canvas) {
  g_signal_emit(canvas, g_scrolled_signal, 0);
}

void reset_for_load(GtkWidget* canvas, const engine::EngineHandle& engine, engine::DocumentId id,
                    std::vector<layout::PageSize> page_sizes,
                    const std::function<bool(std::uint32_t page)>& kept) {
  CanvasState& s = state(canvas);
  if (kept) {
    s.caches.reset_for_load(kept);
  } else {
    s.caches.reset_for_load();
  }
  s.engine = engine;
  s.document = id;
  // Keeps the reader's place on a reload where possible: index 9 becomes 4 when the new document
  // has 5 pages. The empty case is separate because size() - 1 would wrap. This must precede the
  // move of page_sizes below.
  s.current_page_index =
      page_sizes.empty()
          ? 0
          : std::min<std::uint32_t>(s.current_page_index,
                                    static_cast<std::uint32_t>(page_sizes.size() - 1));
  s.page_sizes = std::move(page_sizes);
  // Highlights, selection and ink refer to pages of the previous content.
  s.overlays = {};
  relayout(canvas);
}

// Makes the same requests as a frame would, but without drawing and without cancelling tiles that
// are out of view. An unmapped canvas asks for nothing.
void request_visible(GtkWidget* canvas) {
  CanvasState& s = state(canvas);
  if (!s.engine || !s.document || !gtk_widget_get_mapped(canvas)) return;
  const Viewport vp = viewport(canvas);
  const FrameScale frame = frame_scale(s.zoom, display_scale(gtk_widget_get_scale_factor(canvas)));
  const std::optional<float> tile_scale = render_scale_value(frame.render_scale);
  const std::uint64_t epoch = s.caches.render_epoch();
  for (const layout::PageRect& rect : visible_pages(s.layout.rects, vp)) {
    if (!s.caches.previews.contains(rect.page)) want_preview(canvas, s, rect.page, epoch);
    if (!tile_scale) continue;
    for (const TilePlan& tile : visible_tiles(rect, vp, frame)) {
      // The cache is checked here because begin_tile only turns away tiles that are already on
      // their way.
      if (!s.caches.tiles.contains(tile.key))
        want_tile(canvas, s, tile, rect.page, *tile_scale, epoch);
    }
  }
}

bool drawn_since_load(GtkWidget* canvas) {
  const CanvasState& s = state(canvas);
  return s.drawn_epoch == s.caches.render_epoch();
}

void when_drawn(GtkWidget* canvas, std::function<void()> fn) {
  CanvasState& s = state(canvas);
  s.on_drawn.push_back(std::move(fn));
  // If the content has been drawn already, no further frame may come, so the idle is scheduled
  // here; otherwise the next frame does it. Either way fn runs later from the main loop, not
  // inside this call.
  if (drawn_since_load(canvas)) run_drawn_soon(canvas);
}

CacheTotals totals(GtkWidget* canvas) {
  return state(canvas).caches.totals();
}

std::uint64_t render_epoch(GtkWidget* canvas) {
  return state(canvas).caches.render_epoch();
}

}  // namespace zv::canvas
