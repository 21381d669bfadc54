// Zoom, page navigation and view modes: the page status in the toolbar,
// zoom steps and fits, Control+scroll and pinch, page keys, the go-to
// dialog, reading mode and the first zoom.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "zvapp/document/view.h"
#include "zvlogic/task.h"

namespace zv::document {

// The last pointer position over the canvas in widget pixels, written by a
// motion controller of the canvas; Control+scroll zooms around it.
struct PointerCell {
  double x = 0;
  double y = 0;
};

// The zoom and page buttons and the enabled state of the page actions.
void refresh_page_status(const ViewPtr& view);
// The first fit once the tab has its size (queued by the window and by
// every toggle of the reading mode): fit width, never above 100 %, page 1.
void apply_initial_zoom(const ViewPtr& view);
// Queues apply_initial_zoom on the main loop, after the pending layout.
void queue_initial_zoom(const ViewPtr& view);

// One step along the zoom ladder.
void zoom_in(const ViewPtr& view);
void zoom_out(const ViewPtr& view);
// Zoom without anchor, clamped by the canvas, then the status.
void set_zoom(const ViewPtr& view, double zoom);
// Fit the page width (fit_page false) or the whole current page.
void fit_zoom(const ViewPtr& view, bool fit_page);
// The previous or next page, or spread in the two-page modes.
void step_page(const ViewPtr& view, bool forward);
void first_page(const ViewPtr& view);
void last_page(const ViewPtr& view);
// "doc.go-to-page": spawns the go-to dialog.
void open_go_to_page(const ViewPtr& view);
task::Task<void> go_to_page_dialog(ViewPtr view);

// "activate" of "zoom-to" (a "u" percent), "mode" (a string) and "cover".
void on_zoom_to(const ViewPtr& view, GVariant* parameter);
void on_mode(const ViewPtr& view, GSimpleAction* action, GVariant* parameter);
void on_cover(const ViewPtr& view, GSimpleAction* action);

// The canvas's controllers.
// "scroll": Control+scroll zooms around the pointer; false leaves the event
// to the scrolled window.
bool on_zoom_scroll(const ViewPtr& view, GtkEventController* controller, double dy,
                    const PointerCell& pointer);
// "scale-changed" of the zoom gesture, from the zoom at its begin.
void on_pinch_zoom(const ViewPtr& view, GtkGesture* gesture, double scale, double zoom_at_begin);
// "key-pressed" (bubble phase): page keys in the single-page and two-up
// modes.
bool on_page_key(const ViewPtr& view, guint keyval);
// "toggled" of the reading toggle.
void toggle_reading_mode(const ViewPtr& view);
// Key scrolling of the canvas's scrolled window ("scroll-child": Page_Down,
// Page_Up, Control with the arrows, Home, End): the view glides itself, each
// press one step from where the previous one was going.
void connect_key_scrolling(const ViewPtr& view, GtkWidget* scrolled_window);

}  // namespace zv::document
