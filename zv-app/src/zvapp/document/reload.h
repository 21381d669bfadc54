// Tool input and document reloads: the bytes a changing run starts from
// (offering to remove a password first), and the reloads that adopt a new
// content or move through the history.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zvapp/document/page_services.h"
#include "zvapp/document/view.h"
#include "zvlogic/task.h"

namespace zv::document {

// apply_input, inspection_input and reload_with are in page_services.h.
// After undo or redo moved the history's current index: holds tool_running
// at once and reloads on the main loop.
void reload_from_history(const ViewPtr& view, Snapshot snapshot);
// Shows the history's current entry, trying no password and then each known
// one; on failure the current index goes back to the shown entry.
task::Task<bool> reload_after_history(ViewPtr view, Snapshot snapshot,
                                      std::vector<SecretString> passwords, std::uint32_t keep);

}  // namespace zv::document
