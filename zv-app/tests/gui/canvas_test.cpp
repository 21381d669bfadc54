// The page canvas on a real window: documents opened through the open flow,
// the canvas rendered to pixels and compared with where the layout puts each
// page's rectangle and with the engine's own render; zoom, scrolling and the
// display scale; reloads and closing the tab.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gui_support.h"
#include "tab_support.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/view.h"
#include "zvapp/main/app.h"
#include "zvapp/tools_panel/sidebar.h"
#include "zvapp/ui/page_image.h"
#include "zvapp/window/open.h"
#include "zvapp/window/registry.h"
#include "zvcore/pdfium/library.h"
#include "zvtest/bulky_pages.h"
#include "zvtest/env_var.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv::canvas {
namespace {

namespace fs = std::filesystem;
using namespace zv::testing;

// Pages of 300 × 400 points, each with one filled rectangle of its own colour.
struct Mark {
  double x, y, w, h;  // PDF user space, origin at the bottom left
  int r, g, b;        // 0 … 255
};
constexpr double kPageW = 300;
constexpr double kPageH = 400;

const std::vector<Mark>& three_marks() {
  static const std::vector<Mark> marks = {
      {40, 250, 100, 80, 255, 0, 0},
      {120, 60, 90, 120, 0, 160, 0},
      {70, 150, 150, 50, 0, 0, 255},
  };
  return marks;
}
const std::vector<Mark>& two_marks() {
  static const std::vector<Mark> marks = {
      {30, 30, 60, 60, 255, 200, 0},
      {200, 300, 70, 70, 200, 0, 200},
  };
  return marks;
}

Bytes marked_pdf(const std::vector<Mark>& marks) {
  zv::testing::PdfBuilder b;
  for (const Mark& m : marks) {
    char content[160];
    std::snprintf(content, sizeof content, "%.4f %.4f %.4f rg %g %g %g %g re f", m.r / 255.0,
                  m.g / 255.0, m.b / 255.0, m.x, m.y, m.w, m.h);
    b.page(zv::testing::PageShape().media(zv::testing::Box{0, 0, kPageW, kPageH}).drawing(content));
  }
  return b.build();
}

// Pixels as gdk_texture_download gives them: B, G, R, A bytes (little endian).
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<guchar> data;
  struct Pixel {
    int r, g, b;
  };
  int alpha(int x, int y) const { return data[(static_cast<std::size_t>(y) * width + x) * 4 + 3]; }
  Pixel at(int x, int y) const {
    const guchar* p = &data[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[2], p[1], p[0]};
  }
};

bool near(const Frame::Pixel& p, int r, int g, int b, int tolerance = 24) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
         std::abs(p.b - b) <= tolerance;
}
bool white(const Frame::Pixel& p) {
  return near(p, 255, 255, 255, 6);
}

// Lets the window draw a frame with the canvas in it (the widget's
// paintable shows the canvas as last drawn).
void wait_frame(GtkWidget* canvas) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(canvas);
  ASSERT_NE(clock, nullptr);
  int painted = 0;
  const gulong id = g_signal_connect(
      clock, "after-paint",
      G_CALLBACK(+[](GdkFrameClock*, gpointer n) { ++*static_cast<int*>(n); }), &painted);
  gtk_widget_queue_draw(canvas);
  EXPECT_TRUE(pump_until([&] { return painted > 0; }));
  g_signal_handler_disconnect(clock, id);
}

// The canvas drawn as the window draws it, in device pixels.
Frame render_canvas(GtkWidget* canvas) {
  wait_frame(canvas);
  const int scale = gtk_widget_get_scale_factor(canvas);
  const int w = gtk_widget_get_width(canvas);
  const int h = gtk_widget_get_height(canvas);
  GdkPaintable* paintable = gtk_widget_paintable_new(canvas);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gtk_snapshot_scale(snapshot, static_cast<float>(scale), static_cast<float>(scale));
  gdk_paintable_snapshot(paintable, snapshot, w, h);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  Frame f;
  f.width = w * scale;
  f.height = h * scale;
  f.data.assign(static_cast<std::size_t>(f.width) * f.height * 4, 0);
  if (node != nullptr) {
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(canvas));
    const graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(f.width), static_cast<float>(f.height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gdk_texture_download(texture, f.data.data(), static_cast<gsize>(f.width) * 4);
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  return f;
}

bool idle(GtkWidget* canvas) {
  const CacheTotals t = totals(canvas);
  return t.tiles_in_flight == 0 && t.previews_in_flight == 0;
}

// Draws until a frame asks for nothing more, then gives that frame.
Frame drawn(GtkWidget* canvas) {
  for (int round = 0; round < 20; ++round) {
    render_canvas(canvas);
    if (idle(canvas) && totals(canvas).tiles > 0) break;
    EXPECT_TRUE(pump_until([&] { return idle(canvas); }));
  }
  return render_canvas(canvas);
}

GtkAdjustment* vadj(GtkWidget* canvas) {
  return gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(canvas));
}
GtkAdjustment* hadj(GtkWidget* canvas) {
  return gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(canvas));
}

// Where the layout puts a mark, in device pixels of the canvas: x0, y0
// inclusive, x1, y1 exclusive.
struct Box {
  double x0, y0, x1, y1;
};
Box mark_box(GtkWidget* canvas, std::uint32_t page, const Mark& m) {
  const CanvasState& s = state(canvas);
  const Viewport vp = viewport(canvas);
  const double scale = gtk_widget_get_scale_factor(canvas);
  for (const layout::PageRect& r : s.layout.rects) {
    if (r.page != page) continue;
    const double top = kPageH - (m.y + m.h);  // page view coordinates
    return {(r.x - vp.scroll_x + m.x * s.zoom) * scale, (r.y - vp.scroll_y + top * s.zoom) * scale,
            (r.x - vp.scroll_x + (m.x + m.w) * s.zoom) * scale,
            (r.y - vp.scroll_y + (top + m.h) * s.zoom) * scale};
  }
  ADD_FAILURE() << "page " << page << " is not laid out";
  return {};
}

// Reads the frame at points of the first page, from its top left; the layout
// holds a page.
std::function<Frame::Pixel(double, double)> first_page_pixels(GtkWidget* canvas, const Frame& f) {
  const CanvasState& s = state(canvas);
  const Viewport vp = viewport(canvas);
  const double scale = gtk_widget_get_scale_factor(canvas);
  const layout::PageRect& r = s.layout.rects.front();
  return [&f, &s, &r, vp, scale](double x, double y) {
    return f.at(static_cast<int>((r.x - vp.scroll_x + x * s.zoom) * scale),
                static_cast<int>((r.y - vp.scroll_y + y * s.zoom) * scale));
  };
}

// The mark's colour fills its box to within a pixel, with white around it,
// along the box's middle row and column (clipped to the frame).
void expect_mark(const Frame& f, const Box& box, const Mark& m, const std::string& what) {
  SCOPED_TRACE(what);
  auto coloured = [&](int x, int y) { return near(f.at(x, y), m.r, m.g, m.b); };
  const int my = static_cast<int>(std::clamp((box.y0 + box.y1) / 2, 0.0, f.height - 1.0));
  const int mx = static_cast<int>(std::clamp((box.x0 + box.x1) / 2, 0.0, f.width - 1.0));
  int first = -1, last = -1;
  for (int x = 0; x < f.width; ++x) {
    if (coloured(x, my)) {
      if (first < 0) first = x;
      last = x;
    }
  }
  ASSERT_GE(first, 0) << "no colour on row " << my;
  if (box.x0 > 1) {
    EXPECT_NEAR(first, box.x0, 1.0);
  }
  if (box.x1 < f.width - 1) {
    EXPECT_NEAR(last + 1, box.x1, 1.0);
  }
  int top = -1, bottom = -1;
  for (int y = 0; y < f.height; ++y) {
    if (coloured(mx, y)) {
      if (top < 0) top = y;
      bottom = y;
    }
  }
  ASSERT_GE(top, 0) << "no colour on column " << mx;
  if (box.y0 > 1) {
    EXPECT_NEAR(top, box.y0, 1.0);
  }
  if (box.y1 < f.height - 1) {
    EXPECT_NEAR(bottom + 1, box.y1, 1.0);
  }
  // White just outside each visible edge.
  const int pad = 3;
  if (box.x0 - pad >= 0) {
    EXPECT_TRUE(white(f.at(static_cast<int>(box.x0) - pad, my)));
  }
  if (box.x1 + pad < f.width) {
    EXPECT_TRUE(white(f.at(static_cast<int>(box.x1) + pad, my)));
  }
  if (box.y0 - pad >= 0) {
    EXPECT_TRUE(white(f.at(mx, static_cast<int>(box.y0) - pad)));
  }
  if (box.y1 + pad < f.height) {
    EXPECT_TRUE(white(f.at(mx, static_cast<int>(box.y1) + pad)));
  }
}

// The canvas's pixels of a page against the engine's render of it at the
// same scale, at points where the reference does not change nearby (so a
// texture placed between pixels compares equally).
void expect_matches_engine(const Frame& f, GtkWidget* canvas, const document::ViewPtr& view,
                           std::uint32_t page) {
  SCOPED_TRACE("page " + std::to_string(page + 1) + " against the engine");
  const CanvasState& s = state(canvas);
  const Viewport vp = viewport(canvas);
  const double scale = gtk_widget_get_scale_factor(canvas);
  const auto found = std::find_if(s.layout.rects.begin(), s.layout.rects.end(),
                                  [&](const auto& r) { return r.page == page; });
  ASSERT_NE(found, s.layout.rects.end());
  auto ref = engine::render_page_blocking(view->engine, view->id, page,
                                          static_cast<float>(s.zoom * scale));
  ASSERT_TRUE(ref.has_value());
  auto rgb = [&](int x, int y) {
    const std::uint8_t* p = &ref->pixels[static_cast<std::size_t>(y) * ref->stride + x * 4];
    return Frame::Pixel{p[2], p[1], p[0]};
  };
  const double ox = (found->x - vp.scroll_x) * scale;
  const double oy = (found->y - vp.scroll_y) * scale;
  int compared = 0, differing = 0;
  for (int y = 3; y + 3 < static_cast<int>(ref->height); y += 7) {
    for (int x = 3; x + 3 < static_cast<int>(ref->width); x += 7) {
      const int fx = static_cast<int>(std::lround(ox + x));
      const int fy = static_cast<int>(std::lround(oy + y));
      if (fx < 0 || fy < 0 || fx >= f.width || fy >= f.height) continue;
      const Frame::Pixel c = rgb(x, y);
      bool flat = true;
      for (int dy = -2; dy <= 2 && flat; ++dy) {
        for (int dx = -2; dx <= 2 && flat; ++dx) {
          const Frame::Pixel n = rgb(x + dx, y + dy);
          flat = n.r == c.r && n.g == c.g && n.b == c.b;
        }
      }
      if (!flat) continue;
      ++compared;
      if (!near(f.at(fx, fy), c.r, c.g, c.b, 8)) ++differing;
    }
  }
  EXPECT_GT(compared, 100);
  EXPECT_EQ(differing, 0) << "of " << compared;
}

// Checks every page whose mark lies wholly in the frame, against the layout
// and against the engine; gives those pages.
std::vector<std::uint32_t> checked_marks(const Frame& f, GtkWidget* canvas,
                                         const document::ViewPtr& view,
                                         const std::vector<Mark>& marks) {
  std::vector<std::uint32_t> checked;
  for (const layout::PageRect& r : state(canvas).layout.rects) {
    const Box box = mark_box(canvas, r.page, marks[r.page]);
    if (box.x0 < 0 || box.y0 < 0 || box.x1 > f.width || box.y1 > f.height) continue;
    expect_mark(f, box, marks[r.page], "page " + std::to_string(r.page + 1));
    expect_matches_engine(f, canvas, view, r.page);
    checked.push_back(r.page);
  }
  EXPECT_FALSE(checked.empty());
  if (checked.empty()) checked.push_back(~0u);
  return checked;
}

// The canvas drawn from the top at a zoom, then its images dropped so that
// the next frame asks for everything again.
void drawn_then_emptied(GtkWidget* canvas, double zoom) {
  set_zoom(canvas, std::nullopt, zoom);
  gtk_adjustment_set_value(vadj(canvas), 0);
  drawn(canvas);
  state(canvas).caches.tiles.clear();
  state(canvas).caches.previews.clear();
}

class Canvas : public zv::testing::WindowTest {
 protected:
  document::ViewPtr open(const std::string& name, const Bytes& bytes) {
    const fs::path p = write_pdf(name, bytes);
    window::AppWindow w = win();
    window::open_path(w, p);
    EXPECT_TRUE(pump_until([&] { return adw_tab_view_get_n_pages(w->tab_view) == 1; }));
    document::ViewPtr view = window::selected_view(w);
    EXPECT_TRUE(view);
    if (!view) return view;
    close_tools_sidebar(view);
    // Allocated, with the first zoom applied.
    EXPECT_TRUE(pump_until([&] {
      return gtk_widget_get_mapped(view->canvas) && gtk_widget_get_width(view->canvas) > 200 &&
             gtk_widget_get_height(view->canvas) > 200;
    }));
    settle();
    return view;
  }
};

TEST_F(Canvas, WidgetClassScrollableAndSignal) {
  document::ViewPtr view = open("three.pdf", marked_pdf(three_marks()));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  EXPECT_TRUE(is_canvas(c));
  EXPECT_FALSE(is_canvas(view->root));
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(c), "ZvPageCanvas");
  EXPECT_STREQ(gtk_widget_get_css_name(c), "zv-canvas");
  EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(c)), GTK_ACCESSIBLE_ROLE_DOCUMENT);
  EXPECT_TRUE(gtk_widget_get_focusable(c));
  EXPECT_EQ(gtk_widget_get_overflow(c), GTK_OVERFLOW_HIDDEN);
  ASSERT_TRUE(GTK_IS_SCROLLABLE(c));
  ASSERT_NE(vadj(c), nullptr);
  ASSERT_NE(hadj(c), nullptr);
  EXPECT_EQ(gtk_scrollable_get_vscroll_policy(GTK_SCROLLABLE(c)), GTK_SCROLL_MINIMUM);
  gtk_scrollable_set_vscroll_policy(GTK_SCROLLABLE(c), GTK_SCROLL_NATURAL);
  EXPECT_EQ(gtk_scrollable_get_vscroll_policy(GTK_SCROLLABLE(c)), GTK_SCROLL_NATURAL);
  EXPECT_EQ(render_epoch(c), 1u);

  int scrolled = 0;
  g_signal_connect(c, "scrolled",
                   G_CALLBACK(+[](GtkWidget*, gpointer n) { ++*static_cast<int*>(n); }), &scrolled);

  // Zoom clamps; the same zoom again changes nothing.
  struct ZoomCase {
    double asked, got;
  };
  for (const ZoomCase zc : {ZoomCase{0, 0.1}, ZoomCase{100, 64}, ZoomCase{NAN, 1.0},
                            ZoomCase{INFINITY, 1.0}, ZoomCase{1.5, 1.5}}) {
    set_zoom(c, std::nullopt, zc.asked);
    EXPECT_DOUBLE_EQ(state(c).zoom, zc.got) << zc.asked;
  }
  set_zoom(c, std::nullopt, 3.0);
  render_canvas(c);
  ASSERT_GT(totals(c).tiles_in_flight, 0u);
  const double before = gtk_adjustment_get_value(vadj(c));
  set_zoom(c, std::nullopt, 3.0 + 1e-12);
  EXPECT_GT(totals(c).tiles_in_flight, 0u);
  EXPECT_EQ(gtk_adjustment_get_value(vadj(c)), before);

  // A content point under an anchor stays under it (within the fixed gaps
  // between pages, which do not grow with the zoom), while the content is
  // wider than the widget both before and after.
  set_zoom(c, std::nullopt, 4.0);
  render_canvas(c);
  ASSERT_GT(totals(c).tiles_in_flight, 0u);
  gtk_adjustment_set_value(vadj(c), 400);
  gtk_adjustment_set_value(hadj(c), 20);
  const auto under = page_point_under(c, 150, 120);
  ASSERT_TRUE(under);
  set_zoom(c, ScrollValues{150, 120}, 5.0);
  EXPECT_EQ(totals(c).tiles_in_flight, 0u);  // the old zoom's tiles went
  const auto after = page_point_under(c, 150, 120);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->page, under->page);
  EXPECT_NEAR(after->x, under->x, 1.0);
  EXPECT_NEAR(after->y, under->y, 1.0);

  // Adjustments: the content is taller than the widget, narrower in width.
  set_zoom(c, std::nullopt, 1.0);
  const CanvasState& s = state(c);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_upper(vadj(c)), s.layout.content_height);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_page_size(vadj(c)), gtk_widget_get_height(c));
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_upper(hadj(c)), gtk_widget_get_width(c));
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(hadj(c)), 0);

  // One change of the scroll position is one "scrolled", even when the
  // same adjustment was handed over again.
  g_object_set(c, "vadjustment", vadj(c), nullptr);
  scrolled = 0;
  gtk_adjustment_set_value(vadj(c), gtk_adjustment_get_value(vadj(c)) + 5);
  EXPECT_EQ(scrolled, 1);

  // Scrolling to a page past the last shows the last, and says so.
  scrolled = 0;
  scroll_to_page(c, 99);
  EXPECT_EQ(s.current_page_index, 2u);
  EXPECT_GE(scrolled, 1);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vadj(c)),
                   std::min(s.layout.rects[2].y - layout::kGap,
                            gtk_adjustment_get_upper(vadj(c)) - gtk_widget_get_height(c)));

  // From continuous to single page keeps the page that fills the view.
  set_zoom(c, std::nullopt, 2.0);
  gtk_adjustment_set_value(vadj(c), s.layout.rects[1].y + 10);
  EXPECT_EQ(page_in_view(c), 1u);
  set_mode(c, false, layout::ViewMode::Single);
  ASSERT_EQ(s.layout.rects.size(), 1u);
  EXPECT_EQ(s.layout.rects[0].page, 1u);
  EXPECT_EQ(page_in_view(c), 1u);

  // Widget rectangles and the point between pages.
  set_mode(c, false, layout::ViewMode::Continuous);
  const auto r = widget_rect_on(c, 0, Rect{10, 10, 0.1f, 0.1f});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 1);
  EXPECT_FALSE(widget_rect_on(c, 7, Rect{0, 0, 1, 1}));
}

TEST_F(Canvas, PagesDrawnWhereTheLayoutPutsThem) {
  document::ViewPtr view = open("three.pdf", marked_pdf(three_marks()));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  ASSERT_EQ(gtk_widget_get_scale_factor(c), 1);

  struct Case {
    double zoom;
    std::uint32_t scroll_to;
  };
  for (const Case& k : {Case{1.0, 0}, Case{2.0, 2}}) {
    SCOPED_TRACE("zoom " + std::to_string(k.zoom));
    set_zoom(c, std::nullopt, k.zoom);
    scroll_to_page(c, k.scroll_to);
    settle();
    const Frame f = drawn(c);
    EXPECT_EQ(page_in_view(c), k.scroll_to);
    EXPECT_EQ(checked_marks(f, c, view, three_marks()).front(), k.scroll_to);
    EXPECT_LE(totals(c).tile_bytes, kTileBudget);
  }
}

// A reload to two pages while renders of the old content are on their way.
TEST_F(Canvas, ReloadDropsOldRendersAndClampsThePage) {
  document::ViewPtr view = open("three.pdf", marked_pdf(three_marks()));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  set_zoom(c, std::nullopt, 1.0);
  scroll_to_page(c, 2);
  // The renders the scroll asked for answer on the engine thread.
  ASSERT_TRUE(pump_until([&] { return idle(c); }));
  // A fresh start of the old content: everything asked for again.
  state(c).caches.tiles.clear();
  state(c).caches.previews.clear();
  render_canvas(c);
  const CacheTotals asked = totals(c);
  ASSERT_GT(asked.previews_in_flight, 0u);
  ASSERT_GT(asked.tiles_in_flight, 0u);
  const std::uint64_t epoch = render_epoch(c);
  const std::uint64_t content_epoch = view->content_epoch;
  const std::uint64_t generation = view->edit_generation;
  const std::uint64_t lists = view->annotation_mode.list_generation;

  // The engine answers the renders before the reload (one queue, in order),
  // but the replies reach the canvas only after it.
  const auto bytes = std::make_shared<const Bytes>(marked_pdf(two_marks()));
  std::optional<engine::OpenReply> reloaded =
      engine::reload_document(view->engine, view->id, bytes, std::nullopt).wait();
  ASSERT_TRUE(reloaded && reloaded->has_value());
  view->opened = std::move(**reloaded);
  history::push(view->history, bytes);
  document::after_load(view);

  const CacheTotals reset = totals(c);
  EXPECT_EQ(reset.tiles_in_flight, 0u);
  EXPECT_EQ(reset.previews_in_flight, 0u);
  EXPECT_EQ(reset.tiles + reset.previews, 0u);
  EXPECT_EQ(reset.tile_bytes + reset.preview_bytes, 0u);
  EXPECT_EQ(render_epoch(c), epoch + 1);
  EXPECT_EQ(view->content_epoch, content_epoch + 1);
  EXPECT_EQ(view->edit_generation, generation + 1);
  EXPECT_EQ(view->annotation_mode.list_generation, lists + 1);
  if (view->rail_model != nullptr) {
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(view->rail_model)), 2u);
  }
  EXPECT_EQ(state(c).current_page_index, 1u);
  EXPECT_EQ(state(c).page_sizes.size(), 2u);

  // The old replies land now and change nothing.
  ASSERT_TRUE(wait_engine_replies(view->engine));
  EXPECT_FALSE(state(c).caches.previews.contains(2));

  gtk_adjustment_set_value(vadj(c), 0);
  const Frame f = drawn(c);
  EXPECT_FALSE(state(c).caches.previews.contains(2));
  for (std::uint32_t p : {0u, 1u}) {
    const auto box = mark_box(c, p, two_marks()[p]);
    if (box.y0 < f.height) {
      expect_mark(f, box, two_marks()[p], "new page " + std::to_string(p + 1));
    }
  }
  // Nothing of the old pages is drawn.
  int old_colour = 0;
  for (int y = 0; y < f.height; y += 2) {
    for (int x = 0; x < f.width; x += 2) {
      for (const Mark& m : three_marks()) old_colour += near(f.at(x, y), m.r, m.g, m.b, 10);
    }
  }
  EXPECT_EQ(old_colour, 0);
}

// Tiles placed at fractional widget positions meet without a seam: a page
// filled with one colour shows nothing else inside its edges.
TEST_F(Canvas, TilesMeetWithoutSeams) {
  const Mark fill{0, 0, kPageW, kPageH, 0, 120, 200};
  document::ViewPtr view = open("filled.pdf", marked_pdf({fill, fill}));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  for (const double zoom : {1.37, 2.61}) {
    set_zoom(c, std::nullopt, zoom);
    gtk_adjustment_set_value(vadj(c), 7.3);
    gtk_adjustment_set_value(hadj(c), gtk_adjustment_get_upper(hadj(c)) > 0 ? 3.6 : 0);
    const Frame f = drawn(c);
    const Box page = mark_box(c, 0, fill);
    int wrong = 0, seen = 0;
    for (int y = std::max(0, static_cast<int>(page.y0) + 2);
         y < std::min(f.height, static_cast<int>(page.y1) - 2); ++y) {
      for (int x = std::max(0, static_cast<int>(page.x0) + 2);
           x < std::min(f.width, static_cast<int>(page.x1) - 2); ++x) {
        ++seen;
        wrong += !near(f.at(x, y), fill.r, fill.g, fill.b, 4);
      }
    }
    EXPECT_GT(seen, 100000) << zoom;
    EXPECT_EQ(wrong, 0) << "zoom " << zoom << ", of " << seen;
  }
}

// Under the cairo renderer a page image is drawn from its own pixels, not
// through a texture node; what lands on screen is the same, at its own size
// or scaled, at fractional places.
TEST_F(Canvas, PageImagesDrawnInPlaceMatchTheTextureNode) {
  constexpr int kW = 61, kH = 47;
  Bytes pixels(static_cast<std::size_t>(kW) * kH * 4);
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    seed = seed * 1103515245u + 12345u;
    const auto a = static_cast<std::uint8_t>(i % 16 == 0 ? 128 : 255);
    for (int c = 0; c < 3; ++c) {
      const auto v = static_cast<std::uint8_t>((seed >> (8 * c)) & 0xff);
      pixels[i + c] = static_cast<std::uint8_t>(v * a / 255);  // premultiplied
    }
    pixels[i + 3] = a;
  }
  GdkTexture* texture = ui::page_texture(std::move(pixels), kW, kH, kW * 4);
  GskRenderer* renderer = gsk_cairo_renderer_new();
  ASSERT_TRUE(gsk_renderer_realize(renderer, nullptr, nullptr));
  const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, 160, 120);
  const auto draw = [&](bool in_place, const graphene_rect_t& bounds) {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    const graphene_point_t offset = GRAPHENE_POINT_INIT(0.25f, 0.5f);
    gtk_snapshot_translate(snapshot, &offset);
    ui::append_page_image(snapshot, in_place, texture, bounds);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    GdkTexture* out = gsk_renderer_render_texture(renderer, node, &viewport);
    std::vector<guchar> data(160 * 120 * 4);
    gdk_texture_download(out, data.data(), 160 * 4);
    g_object_unref(out);
    gsk_render_node_unref(node);
    return data;
  };
  for (const graphene_rect_t& bounds :
       {GRAPHENE_RECT_INIT(3.3f, 2.7f, 61, 47), GRAPHENE_RECT_INIT(0, 0, 61, 47),
        GRAPHENE_RECT_INIT(1.5f, 0.25f, 150.2f, 110.9f),
        GRAPHENE_RECT_INIT(10, 12.6f, 20.4f, 15.1f)}) {
    const std::vector<guchar> node = draw(false, bounds);
    const std::vector<guchar> in_place = draw(true, bounds);
    int worst = 0;
    // Inside the image: its edge pixels, partly covered, are blended with
    // what lies below either way.
    const int x0 = static_cast<int>(std::ceil(bounds.origin.x + 0.25f)) + 1;
    const int y0 = static_cast<int>(std::ceil(bounds.origin.y + 0.5f)) + 1;
    const int x1 = static_cast<int>(bounds.origin.x + 0.25f + bounds.size.width) - 1;
    const int y1 = static_cast<int>(bounds.origin.y + 0.5f + bounds.size.height) - 1;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        for (int c = 0; c < 4; ++c) {
          const std::size_t i = (static_cast<std::size_t>(y) * 160 + x) * 4 + c;
          worst = std::max(worst, std::abs(int{node[i]} - int{in_place[i]}));
        }
      }
    }
    EXPECT_LE(worst, 1) << bounds.size.width << " x " << bounds.size.height;
  }
  gsk_renderer_unrealize(renderer);
  g_object_unref(renderer);
  g_object_unref(texture);
}

// In the dark style the page stays white and its shadow is darker.
TEST_F(Canvas, DarkStyleKeepsPagesWhiteWithADarkerShadow) {
  document::ViewPtr view = open("three.pdf", marked_pdf(three_marks()));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  set_zoom(c, std::nullopt, 1.0);
  gtk_adjustment_set_value(vadj(c), 0);
  AdwStyleManager* style = adw_style_manager_get_default();
  // The shadow's opacity just beside the page's right edge (the canvas draws
  // nothing else there), and the page's own colour near that edge.
  auto measure = [&](AdwColorScheme scheme) {
    adw_style_manager_set_color_scheme(style, scheme);
    settle();
    const Frame f = drawn(c);
    const layout::PageRect& r = state(c).layout.rects[0];
    const int y = static_cast<int>(r.y + r.height / 2 - viewport(c).scroll_y);
    const int edge = static_cast<int>(r.x + r.width - viewport(c).scroll_x);
    EXPECT_TRUE(white(f.at(edge - 3, y)));
    EXPECT_EQ(f.alpha(std::min(edge + 40, f.width - 1), y), 0);
    return f.alpha(edge + 1, y) / 255.0;
  };
  const double light = measure(ADW_COLOR_SCHEME_FORCE_LIGHT);
  const double dark = measure(ADW_COLOR_SCHEME_FORCE_DARK);
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_DEFAULT);
  EXPECT_GT(light, 0.02);
  EXPECT_GT(dark, 2 * light) << light;
}

// The overlays other parts of the view write are drawn where their page
// points fall, in their colours over the white page.
TEST_F(Canvas, OverlaysDrawnOnTheirPage) {
  document::ViewPtr view = open("three.pdf", marked_pdf(three_marks()));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_LIGHT);
  set_zoom(c, std::nullopt, 2.0);
  gtk_adjustment_set_value(vadj(c), 0);
  gtk_adjustment_set_value(hadj(c), 0);
  drawn(c);
  CanvasOverlays& o = state(c).overlays;
  o.search_highlights[0] = {{Rect{20, 200, 40, 20}}, {Rect{80, 200, 40, 20}}};
  o.current_highlight = HighlightRef{0, 1};
  o.selection_highlights[0] = {Rect{150, 200, 40, 20}};
  o.field_outlines[0] = {Rect{20, 240, 40, 20}};
  o.selected_annotation = SelectedAnnotation{Rect{100, 240, 60, 30}, 0, 10, 0};
  o.ink_preview = InkPreview{{{20, 320}, {120, 320}, {200, 320}}, 0, 1, 0, 0};
  // A hit on another page is not drawn on this one.
  o.search_highlights[1] = {{Rect{20, 280, 40, 20}}};
  const Frame f = render_canvas(c);

  const layout::PageRect& r = state(c).layout.rects[0];
  const Viewport vp = viewport(c);
  auto at = [&](double x, double y) {
    return f.at(static_cast<int>(r.x - vp.scroll_x + x * 2),
                static_cast<int>(r.y - vp.scroll_y + y * 2));
  };
  // Colours over white: 255 × (1 − alpha) + 255 × alpha × colour.
  auto over_white = [](double r, double g, double b, double a) {
    return std::array<int, 3>{static_cast<int>(255 * (1 - a + a * r)),
                              static_cast<int>(255 * (1 - a + a * g)),
                              static_cast<int>(255 * (1 - a + a * b))};
  };
  struct Case {
    const char* what;
    double x, y;
    std::array<int, 3> colour;
  };
  const Case cases[] = {
      {"search hit", 40, 210, over_white(1, 0.85, 0, 0.35)},
      {"current hit", 100, 210, over_white(1, 0.55, 0, 0.55)},
      {"selection", 170, 210, over_white(0.043, 0.478, 0.322, 0.3)},
      {"field", 40, 250, over_white(0.25, 0.45, 0.95, 0.12)},
      {"annotation frame, moved by its drag", 100 + 10 - 1.5, 255, {11, 122, 82}},
      {"inside the frame", 140, 255, {255, 255, 255}},
      {"ink", 160, 320, {255, 0, 0}},
      {"beside the ink", 160, 324, {255, 255, 255}},
  };
  for (const Case& k : cases) {
    const Frame::Pixel p = at(k.x, k.y);
    EXPECT_TRUE(near(p, k.colour[0], k.colour[1], k.colour[2], 6))
        << k.what << ": " << p.r << " " << p.g << " " << p.b;
  }
  // Page 2's hit stays on page 2.
  const layout::PageRect& r2 = state(c).layout.rects[1];
  const int y2 = static_cast<int>(r2.y - vp.scroll_y + 290 * 2);
  if (y2 < f.height) {
    const Frame::Pixel p = f.at(static_cast<int>(r2.x - vp.scroll_x + 40 * 2), y2);
    const auto hit = over_white(1, 0.85, 0, 0.35);
    EXPECT_TRUE(near(p, hit[0], hit[1], hit[2], 6));
  }
  EXPECT_TRUE(white(at(40, 290)));
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}

// A page of 2 × 14400 points: its preview is held inside 160 × 640 pixels.
TEST_F(Canvas, PreviewsOfTallAndNarrowPagesStaySmall) {
  zv::testing::PdfBuilder b;
  for (const zv::testing::Box box :
       {zv::testing::Box{0, 0, 2, 14400}, zv::testing::Box{0, 0, 14400, 2},
        zv::testing::Box{0, 0, kPageW, kPageH}}) {
    b.page(zv::testing::PageShape().media(box).drawing("0 0 1 rg 0 0 2 2 re f"));
  }
  document::ViewPtr view = open("tall.pdf", b.build());
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  set_zoom(c, std::nullopt, 0.1);
  for (std::uint32_t p = 0; p < 3; ++p) {
    scroll_to_page(c, p);
    drawn(c);
  }
  ASSERT_EQ(totals(c).previews, 3u);
  std::uint64_t bytes = 0;
  for (std::uint32_t p = 0; p < 3; ++p) {
    const TextureRef* preview = state(c).caches.previews.touch(p);
    ASSERT_NE(preview, nullptr) << p;
    const int w = gdk_texture_get_width(preview->get());
    const int h = gdk_texture_get_height(preview->get());
    EXPECT_LE(w, 160) << p;
    EXPECT_LE(h, 640) << p;
    EXPECT_TRUE(w == 160 || h == 640) << p << ": " << w << " × " << h;
    bytes += texture_bytes(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  }
  EXPECT_EQ(totals(c).preview_bytes, bytes);
  EXPECT_LE(bytes, 3u * 160 * 640 * 4);
}

// Page sizes no real page has (0, 1e38 points, not a number) are laid out,
// walked and drawn at any zoom without a crash or a hang.
TEST_F(Canvas, HostilePageSizesDrawWithoutHarm) {
  document::ViewPtr view = open("three.pdf", marked_pdf(three_marks()));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  reset_for_load(c, view->engine, view->id,
                 {{0, 0}, {1e38f, 1e38f}, {nan, nan}, {kPageW, kPageH}, {2, 1e38f}});
  for (const double zoom : {0.1, 1.0, 64.0}) {
    set_zoom(c, std::nullopt, zoom);
    for (const std::uint32_t page : {0u, 1u, 2u, 3u, 4u}) {
      scroll_to_page(c, page);
      gtk_adjustment_set_value(hadj(c), gtk_adjustment_get_upper(hadj(c)) / 2);
      render_canvas(c);
      EXPECT_TRUE(pump_until([&] { return idle(c); }));
      render_canvas(c);
      EXPECT_TRUE(page_point_under(c, 10, 10));
    }
  }
  EXPECT_LE(totals(c).tile_bytes, kTileBudget + 512u * 512 * 4);
}

// A Type 3 glyph that draws itself took the whole program down with the
// renderer's stack; the view draws the glyph once, its square black.
TEST_F(Canvas, SelfDrawingType3GlyphIsDrawnOnce) {
  document::ViewPtr view = open("glyph.pdf", self_drawing_type3_pdf(true));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  settle();
  const Frame f = drawn(c);
  ASSERT_FALSE(state(c).layout.rects.empty());
  // The square fills (20, 50) to (40, 70) of the 200 x 100 page, from its top left.
  const auto px = first_page_pixels(c, f);
  EXPECT_TRUE(near(px(30, 60), 0, 0, 0));
  EXPECT_TRUE(white(px(120, 60)));
}

// Pages the renderer refused (annotation lists of megabytes) or could not
// find (a loop in the page tree) open and draw: the page's square blue, the
// first annotation's red.
TEST_F(Canvas, BulkyPagesOpenAndDraw) {
  const struct {
    const char* name;
    BulkyPage kind;
    bool annotated;
  } cases[] = {{"refs.pdf", BulkyPage::AnnotationReferences, true},
               {"direct.pdf", BulkyPage::DirectAnnotations, true},
               {"loop.pdf", BulkyPage::TreeLoop, false}};
  for (const auto& c : cases) {
    document::ViewPtr view = open(c.name, bulky_page_pdf(c.kind));
    ASSERT_TRUE(view) << c.name;
    GtkWidget* canvas = view->canvas;
    settle();
    const Frame f = drawn(canvas);
    ASSERT_FALSE(state(canvas).layout.rects.empty()) << c.name;
    const auto px = first_page_pixels(canvas, f);
    EXPECT_TRUE(near(px(30, 60), 0, 0, 255)) << c.name;
    EXPECT_TRUE(c.annotated ? near(px(120, 50), 255, 0, 0) : white(px(120, 50))) << c.name;
    view = nullptr;
    window::AppWindow w = win();
    adw_tab_view_close_page(w->tab_view, adw_tab_view_get_selected_page(w->tab_view));
    ASSERT_TRUE(pump_until([&] { return adw_tab_view_get_n_pages(w->tab_view) == 0; }));
  }
}

// The view's own small operations on a real tab.
class ViewOperations : public Canvas {};

// Showing a tool opens the sidebar, clears a filter that could hide the row
// and expands that row; an unknown id only opens the sidebar.
TEST_F(ViewOperations, ShowToolExpandsItsRow) {
  document::ViewPtr view = open("three.pdf", marked_pdf(three_marks()));
  ASSERT_TRUE(view);
  GtkWidget* toggle = gtk_toggle_button_new();
  g_object_ref_sink(toggle);
  GtkWidget* entry = gtk_search_entry_new();
  g_object_ref_sink(entry);
  GtkWidget* list = gtk_list_box_new();
  g_object_ref_sink(list);
  auto panel = std::make_shared<tools_panel::ToolsPanel>();
  panel->search_entry = entry;
  for (const char* id : {"merge", "split", "rotate"}) {
    GtkWidget* row = adw_expander_row_new();
    gtk_list_box_append(GTK_LIST_BOX(list), row);
    panel->rows->push_back({id, row});
  }
  view->tools_toggle = toggle;
  view->tools_panel = panel;
  auto expanded = [&](std::size_t i) {
    return adw_expander_row_get_expanded(ADW_EXPANDER_ROW((*panel->rows)[i].row)) != FALSE;
  };

  gtk_editable_set_text(GTK_EDITABLE(entry), "rot");
  document::show_tool(view, "nothing-like-it");
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "rot");
  EXPECT_FALSE(expanded(0) || expanded(1) || expanded(2));

  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), FALSE);
  document::show_tool(view, "split");
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "");
  EXPECT_TRUE(expanded(1));
  EXPECT_FALSE(expanded(0) || expanded(2));

  view->tools_toggle = nullptr;
  view->tools_panel.reset();
  g_object_unref(list);
  g_object_unref(entry);
  g_object_unref(toggle);
}

bool engine_has(const engine::EngineHandle& e, engine::DocumentId id) {
  auto [tx, rx] = task::channel<bool>();
  engine::submit(
      *e.shared, engine::JobPriority::High,
      [id, tx = std::move(tx)](engine::DocumentMap& docs) mutable { tx.send(docs.contains(id)); });
  return std::move(rx).wait().value_or(false);
}

TEST_F(Canvas, ClosingTheTabCancelsTilesAndClosesTheDocumentOnce) {
  document::ViewPtr view = open("three.pdf", marked_pdf(three_marks()));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  const engine::EngineHandle engine = view->engine;
  const engine::DocumentId id = view->id;
  ASSERT_TRUE(engine_has(engine, id));
  set_zoom(c, std::nullopt, 1.75);

  EngineGate gate(engine);
  render_canvas(c);
  const std::vector<engine::CancelFlag> flags = state(c).caches.tile_flags();
  ASSERT_FALSE(flags.empty());
  for (const auto& f : flags) EXPECT_FALSE(f.is_cancelled());

  GWeakRef weak;
  g_weak_ref_init(&weak, c);
  window::AppWindow w = win();
  g_action_group_activate_action(G_ACTION_GROUP(w->window), "close-tab", nullptr);
  EXPECT_TRUE(pump_until([&] {
    GObject* still = static_cast<GObject*>(g_weak_ref_get(&weak));
    if (still != nullptr) g_object_unref(still);
    return still == nullptr;
  }));
  g_weak_ref_clear(&weak);
  EXPECT_TRUE(view->shut_down);
  for (const auto& f : flags) EXPECT_TRUE(f.is_cancelled());
  gate.release();
  EXPECT_FALSE(engine_has(engine, id));
  // A second shutdown closes nothing more.
  document::shutdown(view);
  settle();
  EXPECT_FALSE(engine_has(engine, id));
}

// Tiles of a page scrolled out of view before they came are cancelled by the
// next frame; its preview still comes and is kept.
TEST_F(Canvas, ScrollingAwayCancelsTilesNotPreviews) {
  document::ViewPtr view = open("three.pdf", marked_pdf(three_marks()));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  drawn_then_emptied(c, 2.0);

  EngineGate gate(view->engine);
  render_canvas(c);
  const std::vector<engine::CancelFlag> top = state(c).caches.tile_flags();
  ASSERT_FALSE(top.empty());
  ASSERT_TRUE(state(c).caches.preview_in_flight(0));
  // Page 1 leaves the view for page 3.
  gtk_adjustment_set_value(vadj(c), gtk_adjustment_get_upper(vadj(c)));
  render_canvas(c);
  for (const auto& f : top) EXPECT_TRUE(f.is_cancelled());
  EXPECT_TRUE(state(c).caches.preview_in_flight(0));
  const std::vector<engine::CancelFlag> bottom = state(c).caches.tile_flags();
  ASSERT_FALSE(bottom.empty());
  for (const auto& f : bottom) EXPECT_FALSE(f.is_cancelled());

  gate.release();
  EXPECT_TRUE(pump_until([&] { return idle(c); }));
  EXPECT_TRUE(state(c).caches.previews.contains(0));
  for (const TileKey& k : state(c).caches.tiles.keys_by_use()) EXPECT_NE(k.page, 0u);
}

// A first frame asks for each page's preview before its tiles, and the
// replies come in that order; after a zoom change the cached preview is
// drawn stretched at once, while the new tiles are still on their way.
TEST_F(Canvas, PreviewsComeFirstAndStandInForTiles) {
  document::ViewPtr view = open("three.pdf", marked_pdf(three_marks()));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  drawn_then_emptied(c, 1.0);
  {
    EngineGate gate(view->engine);
    render_canvas(c);
    ASSERT_TRUE(state(c).caches.preview_in_flight(0));
    ASSERT_GT(totals(c).tiles_in_flight, 0u);
    gate.release();
    // One main-loop step at a time: no tile of page 1 before its preview.
    bool tile_first = false;
    pump_until([&] {
      g_main_context_iteration(nullptr, FALSE);
      const auto keys = state(c).caches.tiles.keys_by_use();
      const bool tile =
          std::any_of(keys.begin(), keys.end(), [](const TileKey& k) { return k.page == 0; });
      if (tile && !state(c).caches.previews.contains(0)) tile_first = true;
      return idle(c);
    });
    EXPECT_FALSE(tile_first);
  }

  EngineGate gate(view->engine);
  set_zoom(c, std::nullopt, 1.5);
  gtk_adjustment_set_value(vadj(c), 0);
  const Frame f = render_canvas(c);
  EXPECT_GT(totals(c).tiles_in_flight, 0u);
  EXPECT_EQ(totals(c).previews_in_flight, 0u);
  // The preview is 160 pixels wide, so only the middle of the mark is sure.
  const Mark& m = three_marks()[0];
  const Box b = mark_box(c, 0, m);
  const Frame::Pixel mid =
      f.at(static_cast<int>((b.x0 + b.x1) / 2), static_cast<int>((b.y0 + b.y1) / 2));
  EXPECT_TRUE(near(mid, m.r, m.g, m.b, 40)) << mid.r << " " << mid.g << " " << mid.b;
  for (const TileKey& k : state(c).caches.tiles.keys_by_use()) EXPECT_NE(k.zoom_key, 1500u);
}

// At a display scale of 2: the process runs the scaled tests again with
// GDK_SCALE=2 (on the same X server), where they do not skip.
constexpr const char* kScaledFlag = "ZV_CANVAS_SCALED";

TEST(CanvasScaled, RunsAtDisplayScaleTwo) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string command = std::string(kScaledFlag) + "=1 GDK_SCALE=2 '" + self +
                              "' --gtest_filter='CanvasAtScaleTwo.*'";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

bool has_tile_of_zoom_key(GtkWidget* canvas, std::uint32_t zoom_key) {
  const auto keys = state(canvas).caches.tiles.keys_by_use();
  return std::any_of(keys.begin(), keys.end(),
                     [&](const TileKey& k) { return k.zoom_key == zoom_key; });
}

class CanvasAtScaleTwo : public Canvas {
 protected:
  void SetUp() override {
    if (std::getenv(kScaledFlag) == nullptr) GTEST_SKIP() << "run by CanvasScaled";
    Canvas::SetUp();
  }
  void TearDown() override {
    if (std::getenv(kScaledFlag) != nullptr) Canvas::TearDown();
  }
};

// The pages at zoom 1, and at zoom 40, above the renderer's ceiling, where
// tiles are rendered at 64 and drawn stretched.
TEST_F(CanvasAtScaleTwo, PagesAndTilesAboveTheCeiling) {
  document::ViewPtr view = open("three.pdf", marked_pdf(three_marks()));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  ASSERT_EQ(gtk_widget_get_scale_factor(c), 2);

  set_zoom(c, std::nullopt, 1.0);
  scroll_to_page(c, 0);
  settle();
  Frame f = drawn(c);
  expect_mark(f, mark_box(c, 0, three_marks()[0]), three_marks()[0], "zoom 1");
  expect_matches_engine(f, c, view, 0);
  // A 512-pixel tile covers 256 widget pixels; the zoom key doubles.
  EXPECT_TRUE(has_tile_of_zoom_key(c, 2000));

  // Zoom 40: the mark's top-left corner brought to widget point (200, 150).
  set_zoom(c, std::nullopt, 40.0);
  const layout::PageRect page = state(c).layout.rects[0];
  const Mark& m = three_marks()[0];
  gtk_adjustment_set_value(hadj(c), page.x + m.x * 40 - 200);
  gtk_adjustment_set_value(vadj(c), page.y + (kPageH - m.y - m.h) * 40 - 150);
  settle();
  f = drawn(c);
  // Rendered at the renderer's ceiling, never at zoom × 2 = 80.
  EXPECT_TRUE(has_tile_of_zoom_key(c, 64000));
  for (const auto& key : state(c).caches.tiles.keys_by_use()) EXPECT_LE(key.zoom_key, 64000u);
  expect_mark(f, mark_box(c, 0, m), m, "zoom 40");
  // Spot checks on both sides of the corner.
  EXPECT_TRUE(near(f.at(2 * 200 + 20, 2 * 150 + 20), m.r, m.g, m.b));
  EXPECT_TRUE(white(f.at(2 * 200 - 20, 2 * 150 + 20)));
  EXPECT_TRUE(white(f.at(2 * 200 + 20, 2 * 150 - 20)));
}

// Two-up through the tab's "mode" action: the first spread shows page 2 in
// its right half, beside page 1; with the cover page, page 1 stands alone
// and "next-page" brings pages 2 and 3.
TEST_F(Canvas, TwoUpSpreadsThroughTheModeAction) {
  document::ViewPtr view = open("three.pdf", marked_pdf(three_marks()));
  ASSERT_TRUE(view);
  GtkWidget* c = view->canvas;
  GActionGroup* doc = G_ACTION_GROUP(view->actions);
  g_action_group_activate_action(doc, "mode", g_variant_new_string("two-up"));
  set_zoom(c, std::nullopt, 1.0);
  settle();
  Frame f = drawn(c);
  EXPECT_EQ(checked_marks(f, c, view, three_marks()), (std::vector<std::uint32_t>{0, 1}));
  const auto& rects = state(c).layout.rects;
  ASSERT_EQ(rects.size(), 2u);
  const double middle = (rects[0].x + rects[1].x + rects[1].width) / 2 - viewport(c).scroll_x;
  EXPECT_GT(mark_box(c, 1, three_marks()[1]).x0, middle);
  EXPECT_LT(mark_box(c, 0, three_marks()[0]).x1, middle);

  g_action_group_activate_action(doc, "cover", nullptr);
  settle();
  f = drawn(c);
  EXPECT_EQ(checked_marks(f, c, view, three_marks()), (std::vector<std::uint32_t>{0}));
  g_action_group_activate_action(doc, "next-page", nullptr);
  settle();
  f = drawn(c);
  EXPECT_EQ(page_in_view(c), 1u);
  EXPECT_EQ(checked_marks(f, c, view, three_marks()), (std::vector<std::uint32_t>{1, 2}));
}

}  // namespace
}  // namespace zv::canvas
