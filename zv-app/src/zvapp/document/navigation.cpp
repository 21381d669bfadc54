#include "zvapp/document/navigation.h"

#include "zvapp/document/canvas.h"
#include "zvlogic/layout.h"

namespace zv::document {

void refresh_page_status(const ViewPtr&) {}

void apply_initial_zoom(const ViewPtr& view) {
  if (view->canvas == nullptr) return;
  auto& s = canvas::state(view->canvas);
  const double width = gtk_widget_get_width(view->canvas);
  const double fit = layout::fit_width_zoom(s.page_sizes, s.cover, s.mode, width);
  canvas::set_zoom(view->canvas, std::nullopt, std::min(fit, 1.0));
}

}  // namespace zv::document
