// Pointer input on the page canvas: presses, drags and clicks for text
// selection, links, annotation tools and form fields; the cursor.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "zvapp/document/view.h"

namespace zv::annot {

void on_drag_begin(const document::ViewPtr& view, double x, double y);
void on_drag_update(const document::ViewPtr& view, double dx, double dy);
void on_drag_end(const document::ViewPtr& view, double dx, double dy);
void on_pointer_motion(const document::ViewPtr& view, double x, double y);
// The primary button's click gesture (n_press 2: a double click).
void on_canvas_pressed(const document::ViewPtr& view, int n_press, double x, double y);

// Sets the canvas cursor for a widget point, or without one (the pointer is
// not known) by mode and tool alone.
void update_cursor(const document::ViewPtr& view, std::optional<WidgetPoint> at);

// The page holding a widget point, without falling back to the nearest
// page; none off every page.
std::optional<canvas::PagePoint> page_under(const document::DocumentView& view, double x, double y);

}  // namespace zv::annot
