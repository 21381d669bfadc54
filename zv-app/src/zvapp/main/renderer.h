// The renderer choice of renderer::chosen_renderer, made from this machine.
#pragma once

#include <gdk/gdk.h>

namespace zv::main {

// Looks at the display, the environment and the render nodes, and sets
// GSK_RENDERER for this process when cairo is the better choice. Called
// once before the first window: GTK reads the variable when it makes its
// first renderer.
void choose_renderer(GdkDisplay* display);

}  // namespace zv::main
