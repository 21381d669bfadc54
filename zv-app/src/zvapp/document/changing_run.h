// The one run every change of a tab's document goes through: annotation
// edits, form fills, the tool runs and the page operations from the rail
// (whose quick job runs on the main loop). Its steps: one changing run per
// document at a time (a second one ends without a word); the input, which
// may offer to remove the document's password; the job on a worker, with a
// cancel flag; the check that no other load happened meanwhile; the reload,
// which is one undoable step; and one report of how it ended.
//
// Who started the run hears of it through a reporter: busy on at the start
// and off at the end (however the run ends), and one report with a text and
// its tone. Canvas edits report by toast; tool pages by their apply button
// and status line; page operations from the rail by alert, a stale change by
// toast, and a refused reload by the reload's own alert alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zvapp/document/view.h"
#include "zvcore/secret.h"
#include "zvlogic/job.h"
#include "zvlogic/task.h"
#include "zvlogic/view/changing_run.h"

namespace zv::document {

struct ChangeReporter {
  std::function<void(bool busy)> set_busy;  // may be empty
  std::function<void(std::string_view text, ChangeTone tone)> report;
};

// Reports by toast on the view's tab, whatever the tone; an empty text shows
// nothing.
ChangeReporter toast_reporter(const ViewPtr& view);

// What a job answers: new bytes (or none when the document stays as it is)
// with the text to report, or the core's error.
struct ChangeOutput {
  std::optional<Bytes> bytes;
  std::string message;
  // The password the new bytes need, when the job changed it (protect,
  // unlock); otherwise the document keeps the one it has.
  std::optional<std::optional<SecretString>> password;
  // The pages the job left as they were (see reload_with).
  UnchangedPages unchanged;
};
using ChangeResult = Result<ChangeOutput>;
// A job answers its result, or no result at all when something escaped its
// work (reported like a lost answer).
using ChangeJob = std::move_only_function<task::JobResult<ChangeResult>(
    const Snapshot& input, const task::CancelFlag& cancel)>;

// Where the run's input comes from: the bytes after the offer to remove the
// document's password (apply_input), or the current bytes as they are (a
// job that removes the password itself).
enum class ChangeInput : std::uint8_t { OfferPasswordRemoval, CurrentBytes };

// Runs `job` as the document's changing run. `cancel` stops the job when set
// before or while it runs (the run then reports nothing). Gives how the run
// ended: Silent when it reported nothing, else the tone of its report.
task::Task<RunVerdictKind> run_change(ViewPtr view, ChangeJob job, ChangeReporter reporter,
                                      task::CancelFlag cancel = {},
                                      ChangeInput from = ChangeInput::OfferPasswordRemoval);

// The changing run of an operation on pages taken from the rail, counted in
// the content of edit generation `counted_in`: the change is stale (and
// reported so) when another load happened since, but the one removing the
// password at the input, or another change is in flight. The job is quick
// and runs at once on the main loop.
task::Task<RunVerdictKind> run_page_change(ViewPtr view, ChangeJob job, ChangeReporter reporter,
                                           std::uint64_t counted_in);

}  // namespace zv::document
