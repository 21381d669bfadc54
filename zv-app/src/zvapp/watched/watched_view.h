// The watched-folders page: the explanation, the folders with a switch and
// a remove button each, the add button and the runtime's notice. It keeps
// no state: every change rebuilds it from the runtime and the presets.
#pragma once

#include <gtk/gtk.h>

#include "zvlogic/task.h"

namespace zv::watched_view {

// Empties the container (a vertical box) and fills it again.
void build_watched_view(GtkWidget* container);
// Rebuilds the page whenever the runtime reports a change.
void register_page(GtkWidget* container);
task::Task<void> add_watched_folder(GtkWidget* button);

}  // namespace zv::watched_view
