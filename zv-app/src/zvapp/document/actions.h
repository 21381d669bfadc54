// The "doc" action group of a tab and its keyboard shortcuts.
#pragma once

#include "zvapp/document/view.h"

namespace zv::document {

// Creates the actions, inserts the group as "doc" on the root box and adds
// the shortcut controller to it.
void add_actions(const ViewPtr& view);

}  // namespace zv::document
