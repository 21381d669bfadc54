// Bringing a widget of a scrolled page into sight: the nearest scrolled
// window around it scrolls, over the frames in which the layout settles (a
// row expanding, a status line appearing), as little as shows the widget:
// all of it when it fits, else its top. A later request on the same
// scrolled window takes over from an earlier one.
#pragma once

#include <gtk/gtk.h>

namespace zv::ui {

void keep_in_view(GtkWidget* widget);

}  // namespace zv::ui
