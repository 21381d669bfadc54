#include "zvapp/document/annotations.h"

namespace zv::annot {

void on_annotate_toggled(const document::ViewPtr& view, bool active) {
  view->annotation_mode.active = active;
}
void on_tool_toggled(const document::ViewPtr& view, std::uint8_t tool, bool active) {
  if (active) view->annotation_mode.tool = tool;
}
void on_colour_toggled(const document::ViewPtr& view, std::uint8_t colour, bool active) {
  if (active) view->annotation_mode.colour = colour;
}
bool on_canvas_key_pressed(const document::ViewPtr&, guint, GdkModifierType) {
  return false;
}
task::Task<void> load_annotations(document::WeakView, Snapshot, std::uint64_t) {
  co_return;
}

}  // namespace zv::annot
