#include "zvapp/document/changing_run.h"

#include <utility>

#include "zvapp/context/context.h"
#include "zvapp/document/reload.h"
#include "zvlogic/i18n.h"
#include "zvlogic/job.h"
#include "zvlogic/view/document.h"
#include "zvlogic/view/error_text.h"

namespace zv::document {
namespace {

// Busy on for the life of the run, off however it ends.
class BusyScope {
 public:
  explicit BusyScope(const ChangeReporter& reporter) : reporter_(reporter) {
    if (reporter_.set_busy) reporter_.set_busy(true);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  ~BusyScope() {
    if (reporter_.set_busy) reporter_.set_busy(false);
  }

 private:
  const ChangeReporter& reporter_;
};

void report(const ChangeReporter& reporter, std::string_view text, ChangeTone tone) {
  if (reporter.report) reporter.report(text, tone);
}

}  // namespace

ChangeReporter toast_reporter(const ViewPtr& view) {
  WeakView weak = view;
  return {.set_busy = {}, .report = [weak](std::string_view text, ChangeTone) {
            if (ViewPtr v = view_from(weak)) show_toast(*v, text);
          }};
}

namespace {

// Whether the pages a page operation took, in the content of edit generation
// `counted_in`, still name the same pages: no load happened since but the
// one the input made by removing the password, and no other change is in
// flight whose content the result would overwrite.
bool pages_current(const DocumentView& view, std::uint64_t counted_in, bool input_reloaded) {
  return generation_current(counted_in, view.edit_generation, input_reloaded) && !view.tool_running;
}

void report_stale(const ChangeReporter& reporter) {
  report(reporter, i18n::tr(fixed_report(ChangeVerdict::Stale).key), ChangeTone::Stale);
}

// The run; `counted_in` is set for a page operation's (see run_page_change).
task::Task<RunVerdictKind> run(ViewPtr view, ChangeJob job, ChangeReporter reporter,
                               task::CancelFlag cancel, ChangeInput from,
                               std::optional<std::uint64_t> counted_in) {
  const BusyScope busy(reporter);
  // One changing run per document; a second one ends without a word (a page
  // operation's, whose pages may no longer be the ones taken, as stale). A
  // tab that is gone ends every run at its next step, leaving only busy off.
  if (view->shut_down) co_return RunVerdictKind::Silent;
  if (counted_in && !pages_current(*view, *counted_in, false)) {
    report_stale(reporter);
    co_return RunVerdictKind::Failure;
  }
  if (view->tool_running) co_return RunVerdictKind::Silent;
  // A document the core cannot load is only read; the run says why.
  if (view->core_refusal) {
    report(reporter, read_only_text(*view->core_refusal), ChangeTone::Danger);
    co_return RunVerdictKind::Failure;
  }
  // The input step reloads only when it removed a protection (a typed
  // password or an owner-only one): its bytes are then others than these.
  const Snapshot before = history::current_bytes(view->history);
  std::optional<Snapshot> input;
  if (from == ChangeInput::CurrentBytes) {
    input = history::current_bytes(view->history);
  } else {
    auto asking = apply_input(view);
    input = co_await std::move(asking);
  }
  if (!input || !*input || view->shut_down) co_return RunVerdictKind::Silent;
  if (counted_in && !pages_current(*view, *counted_in, input->get() != before.get())) {
    report_stale(reporter);
    co_return RunVerdictKind::Failure;
  }
  if (view->tool_running) co_return RunVerdictKind::Silent;
  const std::uint64_t generation = view->edit_generation;
  view->tool_running = true;
  const context::Seams& seams = context::context().seams;
  if (seams.change_started) seams.change_started();
  std::optional<task::JobResult<ChangeResult>> answer;
  if (counted_in) {
    answer.emplace(job(*input, cancel));
  } else {
    auto working = task::run_job<ChangeResult>(
        [job = std::move(job), input = *input](const task::CancelFlag& flag) mutable {
          return job(input, flag);
        },
        cancel);
    answer.emplace(co_await std::move(working));
  }
  task::JobResult<ChangeResult>& result = *answer;
  if (const auto& hold = context::context().seams.before_change_result) {
    auto held = hold();
    co_await std::move(held);
  }
  view->tool_running = false;
  if (view->shut_down) co_return RunVerdictKind::Silent;
  const bool failed = result && !result->has_value();
  const bool changed = result && !failed && (*result)->bytes.has_value();
  const ChangeVerdict verdict = change_verdict(result.has_value(), cancel.is_cancelled(),
                                               generation, view->edit_generation, failed, changed);
  bool reloaded = false;
  if (verdict == ChangeVerdict::Reload) {
    ChangeOutput& output = **result;
    std::optional<SecretString> password =
        output.password ? std::move(*output.password) : view->password;
    // The pages a job left as they were are those of the content the run
    // started from; an input that removed the password is another content.
    UnchangedPages unchanged;
    if (input->get() == before.get()) unchanged = std::move(output.unchanged);
    auto reloading = reload_with(view, std::make_shared<const Bytes>(std::move(*output.bytes)),
                                 std::move(password), std::move(unchanged));
    reloaded = co_await std::move(reloading);
    if (view->shut_down) co_return RunVerdictKind::Silent;
  }
  const RunVerdict end = run_verdict(verdict, reloaded);
  switch (end.kind) {
    case RunVerdictKind::Silent:
      break;
    case RunVerdictKind::Success:
      report(reporter, end.key.empty() ? std::string_view((*result)->message) : i18n::tr(end.key),
             ChangeTone::Success);
      break;
    case RunVerdictKind::Failure:
      report(reporter,
             end.key.empty() ? tools_panel::engine_error_text((*result).error())
                             : std::string(i18n::tr(end.key)),
             failure_tone(verdict));
      break;
  }
  co_return end.kind;
}

}  // namespace

task::Task<RunVerdictKind> run_change(ViewPtr view, ChangeJob job, ChangeReporter reporter,
                                      task::CancelFlag cancel, ChangeInput from) {
  return run(std::move(view), std::move(job), std::move(reporter), std::move(cancel), from,
             std::nullopt);
}

task::Task<RunVerdictKind> run_page_change(ViewPtr view, ChangeJob job, ChangeReporter reporter,
                                           std::uint64_t counted_in) {
  return run(std::move(view), std::move(job), std::move(reporter), task::CancelFlag{},
             ChangeInput::OfferPasswordRemoval, counted_in);
}

}  // namespace zv::document
