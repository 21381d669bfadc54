// The application's one CSS provider, refilled when the dark style changes.
#pragma once

#include <gtk/gtk.h>

namespace zv::style {

// Replaces what the provider holds with the sheet for the style.
void app_css(GtkCssProvider* provider, bool dark);

// Creates the provider, fills it for the current style, adds it to the
// display at the application priority and follows the style manager.
GtkCssProvider* install(GdkDisplay* display);

// The provider install made, if any.
GtkCssProvider* provider();

}  // namespace zv::style
