/*
 * Moves and zooms the canvas on behalf of actions, keys, the wheel and gestures, and keeps the
 * zoom label, page label and page actions in step with it. Most entry points change the canvas
 * first and then call refresh_page_status, which reads the result back; a few leave that to the
 * canvas's "scrolled" signal. The first zoom is put off until the canvas has a width to fit.
 * Scrolling by key replaces the scrolled window's own handling with short glides, whose state is
 * shared between the signal handler and one frame callback on the canvas.
 */
#include "zvapp/document/navigation.h"

#include <adwaita.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "zvapp/dialogs/response.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/rail.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/i18n.h"
#include "zvlogic/layout.h"
#include "zvlogic/view/actions.h"
#include "zvlogic/view/navigation.h"

namespace zv::document {
namespace {

// GLib serves lower numbers first, so work queued at 200 waits until events at the default
// priority of 0 are dealt with.
constexpr int kIdlePriority = 200;

// Every zoom change without an anchor keeps the viewport's centre in place.
void apply_zoom(const ViewPtr& view, std::optional<canvas::ScrollValues> anchor, double zoom) {
  canvas::set_zoom(view->canvas, anchor, zoom);
  // Comes after the change, because the label and the page in view are read back from the canvas.
  refresh_page_status(view);
}

double current_zoom(const DocumentView& v) {
  return canvas::state(v.canvas).zoom;
}

void set_toggle(GtkWidget* toggle, bool active) {
  if (toggle != nullptr) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), active);
}

// ---- key scrolling ----

// A value the glide set and finds again, give or take rounding.
constexpr double kSameValue = 0.5;

// One running movement of one adjustment. Each frame's position is computed from start, goal and
// the time since began rather than added to the previous one, so late or skipped frames do not
// alter the course.
struct Glide {
  double start = 0;
  double goal = 0;
  std::int64_t began = 0;  // frame time of the press, microseconds
  double last_set = 0;
};

// The glides of one scrolled window, at most one per axis, both advanced by the same frame
// callback. ticking is true while that callback is installed, which keeps a second key press from
// adding another.
struct KeyScrolling {
  std::optional<Glide> vertical;
  std::optional<Glide> horizontal;
  bool ticking = false;
};
using KeyScrollingPtr = std::shared_ptr<KeyScrolling>;

struct KeyPress {
  KeyScroll kind;
  bool horizontal;
};

// The scrolled window's key bindings, as it reads them itself.
std::optional<KeyPress> key_press_of(GtkScrollType type, bool horizontal) {
  // The backward, forward, start and end types take their axis from the signal's flag; up, down,
  // left and right name the axis themselves and ignore it. Types not listed give none, which
  // leaves them to GTK.
  switch (type) {
    case GTK_SCROLL_STEP_BACKWARD:
      return KeyPress{KeyScroll::StepBack, horizontal};
    case GTK_SCROLL_STEP_FORWARD:
      return KeyPress{KeyScroll::StepForward, horizontal};
    case GTK_SCROLL_STEP_UP:
      return KeyPress{KeyScroll::StepBack, false};
    case GTK_SCROLL_STEP_DOWN:
      return KeyPress{KeyScroll::StepForward, false};
    case GTK_SCROLL_STEP_LEFT:
      return KeyPress{KeyScroll::StepBack, true};
    case GTK_SCROLL_STEP_RIGHT:
      return KeyPress{KeyScroll::StepForward, true};
    case GTK_SCROLL_PAGE_BACKWARD:
      return KeyPress{KeyScroll::PageBack, horizontal};
    case GTK_SCROLL_PAGE_FORWARD:
      return KeyPress{KeyScroll::PageForward, horizontal};
    case GTK_SCROLL_PAGE_UP:
      return KeyPress{KeyScroll::PageBack, false};
    case GTK_SCROLL_PAGE_DOWN:
      return KeyPress{KeyScroll::PageForward, false};
    case GTK_SCROLL_PAGE_LEFT:
      return KeyPress{KeyScroll::PageBack, true};
    case GTK_SCROLL_PAGE_RIGHT:
      return KeyPress{KeyScroll::PageForward, true};
    case GTK_SCROLL_START:
      return KeyPress{KeyScroll::Start, horizontal};
    case GTK_SCROLL_END:
      return KeyPress{KeyScroll::End, horizontal};
    default:
      return std::nullopt;
  }
}

bool gliding(GtkAdjustment* adjustment, const std::optional<Glide>& glide) {
  return glide && std::abs(gtk_adjustment_get_value(adjustment) - glide->last_set) <= kSameValue;
}

// One frame of a glide; false once it is over, or once something else (the
// wheel, a jump to a page, a zoom) has moved the view, which ends it.
bool glide_frame(GtkAdjustment* adjustment, Glide& glide, std::int64_t now) {
  // Returns before setting anything, so a view moved by other means is not pulled back onto the
  // glide's course.
  if (adjustment == nullptr || !gliding(adjustment, glide)) return false;
  gtk_adjustment_set_value(adjustment,
                           key_scroll_position(glide.start, glide.goal, now - glide.began));
  // Read back because the adjustment clamps to its range: if 1010 is asked for and 1000 is the
  // furthest, 1000 must be remembered, or the next frame would take the difference for a foreign
  // move.
  glide.last_set = gtk_adjustment_get_value(adjustment);
  // Checked after the position is set, so the frame that passes the end of the duration still
  // moves the view before the glide ends.
  return now - glide.began < kKeyScrollMicros;
}

// Advances both axes by one frame, each ending on its own, and removes the callback once neither
// is left.
gboolean glide_tick(const KeyScrollingPtr& state, GtkWidget* scrolled_window, GtkWidget* canvas) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(canvas);
  // Without a clock the time counts as far past the duration, so running glides end in this call.
  const std::int64_t now = clock != nullptr ? gdk_frame_clock_get_frame_time(clock) : G_MAXINT64;
  auto* w = GTK_SCROLLED_WINDOW(scrolled_window);
  if (state->vertical &&
      !glide_frame(gtk_scrolled_window_get_vadjustment(w), *state->vertical, now)) {
    state->vertical.reset();
  }
  if (state->horizontal &&
      !glide_frame(gtk_scrolled_window_get_hadjustment(w), *state->horizontal, now)) {
    state->horizontal.reset();
  }
  if (state->vertical || state->horizontal) return G_SOURCE_CONTINUE;
  // Cleared together with the removal, so the next key press installs a new callback.
  state->ticking = false;
  return G_SOURCE_REMOVE;
}

bool animations_on(GtkWidget* widget) {
  gboolean on = TRUE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-enable-animations", &on, nullptr);
  return on != FALSE;
}

// Answers a key scroll by starting a glide, or by a direct jump when there can be no animation.
// TRUE stops GTK's own handling; FALSE, for an unknown type or a missing canvas or adjustment,
// lets it go ahead.
gboolean on_scroll_child(const ViewPtr& view, const KeyScrollingPtr& state,
                         GtkScrolledWindow* scrolled_window, GtkScrollType type,
                         gboolean horizontal) {
  const std::optional<KeyPress> press = key_press_of(type, horizontal != FALSE);
  GtkWidget* canvas = view->canvas;
  if (!press || canvas == nullptr) return FALSE;
  GtkAdjustment* a = press->horizontal ? gtk_scrolled_window_get_hadjustment(scrolled_window)
                                       : gtk_scrolled_window_get_vadjustment(scrolled_window);
  if (a == nullptr) return FALSE;
  std::optional<Glide>& glide = press->horizontal ? state->horizontal : state->vertical;
  // Where the view is now, which can differ from where the press counts from: a second press with
  // the view at 130 on its way to 200 counts from 200, so quick presses add up instead of losing
  // the distance still to go.
  const double value = gtk_adjustment_get_value(a);
  // From where the glide still running was going, else from here.
  const double from = gliding(a, glide) ? glide->goal : value;
  const ScrollRange range{gtk_adjustment_get_lower(a), gtk_adjustment_get_upper(a),
                          gtk_adjustment_get_page_size(a), gtk_adjustment_get_step_increment(a),
                          gtk_adjustment_get_page_increment(a)};
  const double goal = key_scroll_goal(press->kind, from, range);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(canvas);
  if (clock == nullptr || !animations_on(canvas)) {
    // Dropping the glide first keeps a frame callback that is still installed from working on
    // after the jump.
    glide.reset();
    gtk_adjustment_set_value(a, goal);
    return TRUE;
  }
  // Starts at the present value even when the goal was counted from an older one, so the view does
  // not leap. last_set begins as the same value, so the first frame recognises the view as its
  // own.
  glide = Glide{value, goal, gdk_frame_clock_get_frame_time(clock), value};
  // A callback already running picks up the replaced glide on its next frame.
  if (!state->ticking) {
    state->ticking = true;
    GtkWidget* window = GTK_WIDGET(scrolled_window);
    ui::add_tick_callback(canvas, view, [state, window](const ViewPtr&, GtkWidget* c) {
      return glide_tick(state, window, c);
    });
  }
  return TRUE;
}

}  // namespace

// Brings the labels and the enabled state of the page actions in line with the canvas. It may be
// called at any time: a missing canvas ends it, and a missing button is passed over.
void refresh_page_status(const ViewPtr& view) {
  DocumentView& v = *view;
  if (v.canvas == nullptr) return;
  const std::uint32_t n = v.opened.page_count;
  const std::uint32_t current = canvas::page_in_view(v.canvas);
  if (v.zoom_button != nullptr) {
    const std::string label = percent_text(zoom_percent(current_zoom(v)));
    gtk_menu_button_set_label(GTK_MENU_BUTTON(v.zoom_button), label.c_str());
  }
  if (v.page_button != nullptr) {
    // Pages are counted from 0 inside and from 1 on screen: index 4 of 12 pages is shown with the
    // numbers 5 and 12.
    const std::string label = i18n::fill_placeholders(i18n::tr("page.indicator"),
                                                      {static_cast<std::uint64_t>(current) + 1, n});
    gtk_button_set_label(GTK_BUTTON(v.page_button), label.c_str());
  }
  const std::vector<std::uint32_t> selected = selected_pages(v);
  for (const ActionState& s :
       action_states(page_action_states(current, n, selected, editable(v)))) {
    // The temporary string gives the name a terminating zero and lives until the call has
    // returned.
    ui::set_action_enabled(G_ACTION_GROUP(v.actions), std::string(s.name).c_str(), s.enabled);
  }
}

void zoom_in(const ViewPtr& view) {
  apply_zoom(view, std::nullopt, zoom_in_step(current_zoom(*view)));
}

void zoom_out(const ViewPtr& view) {
  apply_zoom(view, std::nullopt, zoom_out_step(current_zoom(*view)));
}

void set_zoom(const ViewPtr& view, double zoom) {
  apply_zoom(view, std::nullopt, zoom);
}

// Fits the page in view to the viewport, by width or as a whole, using the page sizes and the
// current mode.
void fit_zoom(const ViewPtr& view, bool fit_page) {
  GtkWidget* c = view->canvas;
  const canvas::CanvasState& s = canvas::state(c);
  const std::vector<layout::PageSize> sizes = s.page_sizes;
  const canvas::Viewport vp = canvas::viewport(c);
  // Taken before the zoom changes, since a new zoom can bring another page into view.
  const std::uint32_t page = canvas::page_in_view(c);
  const double zoom =
      document::fitted_zoom(sizes, s.cover, s.mode, page, vp.width, vp.height, fit_page);
  canvas::set_zoom(c, std::nullopt, zoom);
  // The zoom keeps the viewport's centre, which could leave a whole-page fit straddling two pages;
  // going to the page's top shows it in full. A width fit keeps the reader's place.
  if (fit_page) canvas::scroll_to_page(c, page);
  refresh_page_status(view);
}

// Sets the zoom a tab opens with: fitted to the width but at most actual size, at the first page.
// Does nothing for a tab that has shut down, which can happen while the call waits in an idle or
// for a frame.
void apply_initial_zoom(const ViewPtr& view) {
  if (view->canvas == nullptr || view->shut_down) return;
  // Fitting needs the tab's size: a tab not laid out yet fits on its first
  // frame.
  if (gtk_widget_get_width(view->canvas) <= 0) {
    // Asks again on each frame until the canvas has a width, then runs the whole function once and
    // removes itself.
    ui::add_tick_callback(view->canvas, view, [](const ViewPtr& v, GtkWidget* canvas) -> gboolean {
      if (gtk_widget_get_width(canvas) <= 0) return G_SOURCE_CONTINUE;
      apply_initial_zoom(v);
      return G_SOURCE_REMOVE;
    });
    return;
  }
  // A fit of 1.4 is brought back to 1.0 below, while one of 0.7 stays.
  fit_zoom(view, false);
  // Fit width never enlarges beyond actual size.
  if (current_zoom(*view) > 1.0) canvas::set_zoom(view->canvas, std::nullopt, 1.0);
  canvas::scroll_to_page(view->canvas, 0);
  refresh_page_status(view);
}

void queue_initial_zoom(const ViewPtr& view) {
  // The idle owns a heap copy of the view pointer, which keeps the view alive until it has run.
  // The destroy function frees the copy, also when the source is removed without running.
  g_idle_add_full(
      kIdlePriority,
      [](gpointer data) -> gboolean {
        apply_initial_zoom(*static_cast<ViewPtr*>(data));
        return G_SOURCE_REMOVE;
      },
      new ViewPtr(view), [](gpointer data) { delete static_cast<ViewPtr*>(data); });
}

// The step depends on mode and cover as well as on the page in view. When step_target gives no
// page, the view stays where it is.
void step_page(const ViewPtr& view, bool forward) {
  GtkWidget* c = view->canvas;
  const canvas::CanvasState& s = canvas::state(c);
  const auto target =
      step_target(s.cover, s.mode, view->opened.page_count, canvas::page_in_view(c), forward);
  if (!target) return;
  canvas::scroll_to_page(c, *target);
  refresh_page_status(view);
}

// The canvas's "scrolled", emitted by every scroll_to_page, refreshes the
// status of these two.
void first_page(const ViewPtr& view) {
  canvas::scroll_to_page(view->canvas, 0);
}

void last_page(const ViewPtr& view) {
  const std::uint32_t n = view->opened.page_count;
  // The page count is unsigned, so 0 - 1 would wrap to a huge index; an empty document goes to
  // page 0, and 12 pages go to index 11.
  canvas::scroll_to_page(view->canvas, n == 0 ? 0 : n - 1);
}

void open_go_to_page(const ViewPtr& view) {
  task::spawn(go_to_page_dialog(view));
}

// Asks for a page number and goes there. It takes the view by value, because the coroutine goes on
// after its caller has returned.
task::Task<void> go_to_page_dialog(ViewPtr view) {
  const std::uint32_t n = view->opened.page_count;
  const GoToBounds bounds = go_to_bounds(n, canvas::page_in_view(view->canvas));
  // The range starts at 1, as pages are shown to the reader. The last argument, a page size of 0,
  // matters: the adjustment's highest reachable value is the upper bound less the page size.
  GtkAdjustment* adjustment = gtk_adjustment_new(bounds.value, 1, bounds.upper, 1, 10, 0);
  GtkWidget* spin = gtk_spin_button_new(adjustment, 1, 0);
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
  ui::focus_when_mapped(spin, kIdlePriority);
  // The spin button outlives the dialog until its value is read.
  g_object_ref_sink(spin);

  const std::string body =
      i18n::fill_placeholders(i18n::tr_plural("goto.message", n), {static_cast<std::uint64_t>(n)});
  AdwMessageDialog* dialog =
      dialogs::new_dialog(view->root, i18n::tr("goto.title"), body,
                          {{"cancel", std::string(i18n::tr("Cancelar"))},
                           {"go", std::string(i18n::tr("goto.go")), ADW_RESPONSE_SUGGESTED}},
                          "go", "cancel");
  adw_message_dialog_set_extra_child(dialog, spin);
  // Enter gives the default response: the spin button commits the value
  // first, then its text reports the activation.
  for (GtkWidget* c = gtk_widget_get_first_child(spin); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    // The text field is an internal child of the spin button, so it has to be found by type among
    // the children.
    if (!GTK_IS_TEXT(c)) continue;
    g_signal_connect_after(c, "activate", G_CALLBACK(+[](GtkText*, gpointer d) {
                             adw_message_dialog_response(ADW_MESSAGE_DIALOG(d), "go");
                           }),
                           dialog);
  }
  auto choosing = dialogs::choose(dialog);
  const dialogs::Answer answer = co_await std::move(choosing);
  // A number typed but not committed yet counts.
  gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
  const double value = gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin));
  // Released before the early return below, so a cancelled dialog gives the reference back too.
  g_object_unref(spin);
  // The tab may have been closed while the dialog was open, so the view is checked again after the
  // wait.
  if (answer.id != "go" || view->shut_down) co_return;
  canvas::scroll_to_page(view->canvas, go_to_target(value));
  refresh_page_status(view);
}

void on_zoom_to(const ViewPtr& view, GVariant* parameter) {
  // A parameter of another type is ignored, as reading it as a number would be an error in GLib.
  if (parameter == nullptr || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_UINT32)) return;
  apply_zoom(view, std::nullopt, zoom_for_percent(g_variant_get_uint32(parameter)));
}

void on_mode(const ViewPtr& view, GSimpleAction* action, GVariant* parameter) {
  if (parameter == nullptr || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
  const char* name = g_variant_get_string(parameter, nullptr);
  const std::optional<layout::ViewMode> mode = layout::view_mode_from_state(name);
  // An unknown mode name stops here, before the action's state is touched, so the menu and the
  // canvas keep agreeing.
  if (!mode) return;
  g_simple_action_set_state(action, g_variant_new_string(name));
  canvas::set_mode(view->canvas, canvas::state(view->canvas).cover, *mode);
  refresh_page_status(view);
}

void on_cover(const ViewPtr& view, GSimpleAction* action) {
  std::optional<bool> state;
  // The returned state is a reference of our own and must be released. A missing or non-boolean
  // state leaves the optional empty, and toggled_cover decides what that means.
  if (GVariant* s = g_action_get_state(G_ACTION(action))) {
    if (g_variant_is_of_type(s, G_VARIANT_TYPE_BOOLEAN)) state = g_variant_get_boolean(s) != FALSE;
    g_variant_unref(s);
  }
  const bool cover = toggled_cover(state);
  g_simple_action_set_state(action, g_variant_new_boolean(cover));
  // set_mode scrolls to the kept page, whose "scrolled" refreshes the status.
  canvas::set_mode(view->canvas, cover, canvas::state(view->canvas).mode);
}

bool on_zoom_scroll(const ViewPtr& view, GtkEventController* controller, double dy,
                    const PointerCell& pointer) {
  const GdkModifierType state = gtk_event_controller_get_current_event_state(controller);
  // Without Ctrl the event is not taken, so the wheel scrolls as usual.
  if ((state & GDK_CONTROL_MASK) == 0) return false;
  // Anchored at the pointer, so the spot under it stays in place while zooming.
  apply_zoom(view, canvas::ScrollValues{pointer.x, pointer.y},
             scroll_zoom(current_zoom(*view), dy));
  return true;
}

// The gesture's scale is relative to its beginning, so it is applied to the zoom held then. From
// 1.0, reports of 1.2 and then 1.5 must end at 1.5; applied to the current zoom they would pile up
// to 1.8. Without a centre for the fingers, the viewport's centre is kept.
void on_pinch_zoom(const ViewPtr& view, GtkGesture* gesture, double scale, double zoom_at_begin) {
  std::optional<canvas::ScrollValues> anchor;
  double x = 0;
  double y = 0;
  if (gtk_gesture_get_bounding_box_center(gesture, &x, &y)) anchor = canvas::ScrollValues{x, y};
  apply_zoom(view, anchor, pinch_zoom(zoom_at_begin, scale));
}

// A page key counts as handled even when there is no further page to step to, so it does not fall
// through to other handlers.
bool on_page_key(const ViewPtr& view, guint keyval) {
  switch (page_key(canvas::state(view->canvas).mode, keyval)) {
    case PageKey::Back:
      step_page(view, false);
      return true;
    case PageKey::Forward:
      step_page(view, true);
      return true;
    case PageKey::NotHandled:
      break;
  }
  return false;
}

void connect_key_scrolling(const ViewPtr& view, GtkWidget* scrolled_window) {
  if (!GTK_IS_SCROLLED_WINDOW(scrolled_window)) return;
  // Owned by the handler below and shared with the frame callback, so each scrolled window has
  // glides of its own.
  auto state = std::make_shared<KeyScrolling>();
  // Runs before the scrolled window's own handler, which it replaces.
  ui::connect(scrolled_window, "scroll-child", view,
              [state](const ViewPtr& v, GtkScrolledWindow* w, GtkScrollType type,
                      gboolean horizontal) -> gboolean {
                return on_scroll_child(v, state, w, type, horizontal);
              });
}

// Reads the toggle's state after it has changed. Entering hides the toolbar and the rail and shows
// the exit button; leaving reverses that and brings the tools back if they were open.
void toggle_reading_mode(const ViewPtr& view) {
  DocumentView& v = *view;
  const bool reading = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v.reading_toggle)) != FALSE;
  if (reading) {
    set_toggle(v.annotate_toggle, false);
    // Saved before the tools toggle is switched off on the next line, which would otherwise lose
    // what leaving has to restore.
    v.annotation_mode.tools_before_reading =
        gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v.tools_toggle)) != FALSE;
    set_toggle(v.tools_toggle, false);
  } else {
    set_toggle(v.tools_toggle, v.annotation_mode.tools_before_reading);
  }
  gtk_widget_set_visible(v.toolbar, !reading);
  gtk_widget_set_visible(v.rail_box, !reading);
  gtk_widget_set_visible(v.reading_exit, reading);
  // The focus may have been on a widget that is now hidden; on the canvas, the keys keep working.
  gtk_widget_grab_focus(v.canvas);
  // Queued rather than applied here, because the canvas gets its new size only at the next layout.
  // It also returns the view to the first page.
  queue_initial_zoom(view);
}

}  // namespace zv::document
