#include "zvapp/ui/in_view.h"

#include <cmath>
#include <memory>

#include "zvapp/ui/connect.h"
#include "zvapp/ui/weak.h"
#include "zvlogic/view/tools/sidebar.h"

namespace zv::ui {
namespace {

constexpr const char* kFollowKey = "zv-keep-in-view";
// The widget's place must stand still this many frames for the scroll to
// end; a layout that never settles is followed no longer than kMaxFrames.
constexpr int kStillFrames = 3;
constexpr int kMaxFrames = 120;

struct Follow {
  WeakRef<GtkWidget> target;
  graphene_rect_t last = GRAPHENE_RECT_INIT(0, 0, 0, 0);
  int frames = 0;
  int still = 0;
  // Where the follow left the scroller last frame; NaN before its first.
  double left = std::nan("");
  bool ticking = false;
};

// What the scrolled window scrolls over: its child, or the child of the
// viewport it wrapped that child in.
GtkWidget* content_of(GtkWidget* scroller) {
  GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
  if (child != nullptr && GTK_IS_VIEWPORT(child)) {
    if (GtkWidget* inner = gtk_viewport_get_child(GTK_VIEWPORT(child))) return inner;
  }
  return child;
}

// One frame: the scroll that shows the target now; whether to go on.
bool follow_frame(GtkWidget* scroller, Follow& f) {
  const ObjectRef<GtkWidget> target = f.target.lock();
  if (!target || !gtk_widget_is_ancestor(target.get(), scroller)) return false;
  ++f.frames;
  GtkWidget* content = content_of(scroller);
  graphene_rect_t r;
  if (content != nullptr && gtk_widget_get_mapped(target.get()) &&
      gtk_widget_compute_bounds(target.get(), content, &r)) {
    GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    const double value = gtk_adjustment_get_value(adj);
    // The user scrolled since: the follow yields rather than pull the
    // sidebar back under the wheel.
    if (!std::isnan(f.left) &&
        tools_panel::scrolled_elsewhere(f.left, value, gtk_adjustment_get_lower(adj),
                                        gtk_adjustment_get_upper(adj),
                                        gtk_adjustment_get_page_size(adj))) {
      return false;
    }
    const double wanted = tools_panel::in_view_value(value, gtk_adjustment_get_page_size(adj),
                                                     r.origin.y, r.size.height);
    if (wanted != value) gtk_adjustment_set_value(adj, wanted);
    f.left = gtk_adjustment_get_value(adj);
    f.still = graphene_rect_equal(&r, &f.last) ? f.still + 1 : 0;
    f.last = r;
  }
  return f.still < kStillFrames && f.frames < kMaxFrames;
}

}  // namespace

void keep_in_view(GtkWidget* widget) {
  GtkWidget* scroller = gtk_widget_get_ancestor(widget, GTK_TYPE_SCROLLED_WINDOW);
  if (scroller == nullptr) return;
  auto* f = static_cast<Follow*>(g_object_get_data(G_OBJECT(scroller), kFollowKey));
  if (f == nullptr) {
    f = new Follow();
    g_object_set_data_full(G_OBJECT(scroller), kFollowKey, f,
                           [](gpointer data) { delete static_cast<Follow*>(data); });
  }
  f->target = WeakRef<GtkWidget>(widget);
  f->frames = 0;
  f->still = 0;
  f->last = GRAPHENE_RECT_INIT(0, 0, 0, 0);
  f->left = std::nan("");
  if (f->ticking) return;
  f->ticking = true;
  add_tick_callback(
      scroller, WeakRef<GtkWidget>(scroller), [](GtkWidget* s, GtkWidget*) -> gboolean {
        auto* follow = static_cast<Follow*>(g_object_get_data(G_OBJECT(s), kFollowKey));
        if (follow != nullptr && follow_frame(s, *follow)) return G_SOURCE_CONTINUE;
        if (follow != nullptr) follow->ticking = false;
        return G_SOURCE_REMOVE;
      });
}

}  // namespace zv::ui
