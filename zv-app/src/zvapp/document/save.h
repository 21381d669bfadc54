// Saving (atomic write of the shown content on a worker) and printing.
#pragma once

#include "zvapp/document/view.h"
#include "zvlogic/task.h"

namespace zv::document {

// True when the document was written; a view without a path asks for one.
task::Task<bool> save(ViewPtr view);
task::Task<bool> save_as(ViewPtr view);
// The window's "print": the GTK print dialog over the content current when
// printing starts.
void print(const ViewPtr& view);

}  // namespace zv::document
