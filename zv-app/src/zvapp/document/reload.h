// Tool input and document reloads: the bytes a changing run starts from
// (offering to remove a password first), and the reloads that adopt a new
// content or move through the history.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zvapp/document/view.h"
#include "zvlogic/task.h"

namespace zv::document {

// The input of a run that changes the document; none when the user declined
// the password removal or it failed (already reported).
task::Task<std::optional<Snapshot>> apply_input(ViewPtr view);
// The input of a run that only reads the document.
task::Task<std::optional<Snapshot>> inspection_input(ViewPtr view);
// Adopts a changed content: engine reload under the same id, history push,
// after_load, the page most visible kept; false when the engine refused it
// (reported; view and history unchanged). Holds tool_running meanwhile.
task::Task<bool> reload_with(ViewPtr view, Snapshot bytes, std::optional<SecretString> password);
// After undo or redo moved the history's current index: holds tool_running
// at once and reloads on the main loop.
void reload_from_history(const ViewPtr& view, Snapshot snapshot);
// Shows the history's current entry, trying no password and then each known
// one; on failure the current index goes back to the shown entry.
task::Task<bool> reload_after_history(ViewPtr view, Snapshot snapshot,
                                      std::vector<SecretString> passwords, std::uint32_t keep);

}  // namespace zv::document
