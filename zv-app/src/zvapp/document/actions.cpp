#include "zvapp/document/actions.h"

namespace zv::document {

void add_actions(const ViewPtr& view) {
  gtk_widget_insert_action_group(view->root, "doc", G_ACTION_GROUP(view->actions));
}

}  // namespace zv::document
