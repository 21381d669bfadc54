// The preferences window: one page, the updates page.
#pragma once

#include <adwaita.h>

namespace zv::preferences {

// Presented over the window that holds parent; the page's controls act at
// once, so there is nothing to apply when it closes.
AdwPreferencesWindow* show_preferences(GtkWidget* parent);

}  // namespace zv::preferences
