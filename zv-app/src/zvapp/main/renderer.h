// The renderer choice of renderer::chosen_renderer, made from this machine.
#pragma once

namespace zv::main {

// Looks at the environment, the display server and the render nodes, and
// sets GSK_RENDERER for this process when cairo is the better choice. Called
// once before the first window: GTK reads the variable when it makes its
// first renderer. Called before GTK has opened its display, with cairo to
// draw (chosen here or named by the user) it also keeps GDK from starting GL
// there (GDK_DEBUG=gl-disable while the display opens): on X11 GDK otherwise
// loads Mesa and LLVM to pick its visual, which cairo never uses.
void choose_renderer();

// Once the display is open: GDK_DEBUG as the user had it, for the processes
// this one starts.
void restore_debug_flags();

}  // namespace zv::main
