// Every open main window, in creation order, and the application's engine.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "zvapp/window/window.h"
#include "zvlogic/engine.h"

namespace zv::window {

// A snapshot: callers may build or destroy windows while they walk it.
std::vector<AppWindow> all_windows();
// The registered window whose toplevel this is.
std::optional<AppWindow> find_window(GtkWindow* toplevel);

void register_window(const AppWindow& window);
void unregister_window(const AppWindow& window);

// The application's single engine, started on first use.
engine::EngineHandle engine();
// Whether engine() started it during this run.
bool engine_started();

}  // namespace zv::window
