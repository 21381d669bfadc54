#include "zvapp/document/pointer.h"

namespace zv::annot {

void on_drag_begin(const document::ViewPtr&, double, double) {}
void on_drag_update(const document::ViewPtr&, double, double) {}
void on_drag_end(const document::ViewPtr&, double, double) {}
void on_pointer_motion(const document::ViewPtr&, double, double) {}
void on_canvas_pressed(const document::ViewPtr&, int, double, double) {}

}  // namespace zv::annot
