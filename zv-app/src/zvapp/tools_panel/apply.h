// The tool runs that change the document: a tool's worker body calls one
// operation on the document's bytes on a worker thread, and apply_tool runs
// it as the document's changing run, reporting on the page's button and
// status line.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <variant>

#include "zvapp/document/page_services.h"
#include "zvapp/tools_panel/kit.h"
#include "zvapp/ui/object_ref.h"
#include "zvcore/secret.h"
#include "zvlogic/task.h"
#include "zvlogic/tools/outcome.h"
#include "zvlogic/view/changing_run.h"

namespace zv::tools_panel {

// Something escaped the operation (out of memory on a huge file, say).
struct Aborted {};
// What a worker body hands back: the operation's outcome, or Aborted.
using ToolReply = std::variant<tools::Changed, tools::Unchanged, tools::Failed, Aborted>;

// One tool's work on a worker thread. `input` is the history's own buffer,
// read in place and never copied; the body owns its settings.
using ToolWorker = std::move_only_function<tools::ToolOutcome(const Snapshot& input)>;

// Calls the worker once, catching whatever escapes it as Aborted.
ToolReply run_worker(ToolWorker& worker, const Snapshot& input) noexcept;

struct ApplyOptions {
  // What the new bytes open with (protect); none for every other run.
  std::optional<SecretString> reload_password;
  // The current bytes as they are, with no offer to remove the password
  // first (unlock).
  bool use_current_bytes = false;
  // The pages the run leaves as they were, whose images, thumbnails and
  // text the view keeps (none: it draws every page anew).
  document::UnchangedPages unchanged_pages;
  // Called once the run ended and its status line spoke, on every path,
  // with how it ended (the runs that show more than a status line, and the
  // rescans after a removal).
  std::function<void(document::RunVerdictKind)> on_end;
};

// Busy on and the status hidden; nothing more while another change of the
// document runs; the input; the worker; the stale check; the reload (one
// undo step); busy off; then the status line; then on_end. The run holds the page's
// button and status line, so it can end after its page is gone.
task::Task<void> apply_tool(ViewPtr view, const ApplyButton& button, GtkWidget* status,
                            ToolWorker worker, ApplyOptions options = {});

// Spawns apply_tool on the main context.
void spawn_apply(const ViewPtr& view, const ApplyButton& button, GtkWidget* status,
                 ToolWorker worker, ApplyOptions options = {});

}  // namespace zv::tools_panel
