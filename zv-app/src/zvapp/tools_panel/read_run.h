// The runs that only read the document and show what they found on a tool
// page: the bytes as the tab shows them (a protected document through a
// decrypted copy, with nothing asked), one read-only core call on a worker
// thread, then the page's report replaced or the error on its status line.
// They never reload the document nor touch its history, so they may run
// beside a change of the same document.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zvapp/document/page_services.h"
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/kit.h"
#include "zvapp/ui/object_ref.h"
#include "zvapp/ui/weak.h"
#include "zvcore/types.h"
#include "zvlogic/job.h"
#include "zvlogic/task.h"

namespace zv::tools_panel {

// The box a page's report lives in, with the numbers of the runs started
// for it: a run started before the one whose report is shown is too old to
// show anything (its content may be from before a reload). Copies share the
// box and the numbers.
class ReportHolder {
 public:
  ReportHolder() = default;
  explicit ReportHolder(GtkWidget* box);

  GtkWidget* box() const;  // null once the box is gone
  // Strong reference for a run that outlives its page.
  ui::ObjectRef<GtkWidget> keep() const;

  // A new run's number.
  std::uint64_t start() const { return ++state_->started; }
  // Whether the run numbered `run` may show its reply; the first that may
  // becomes the one shown.
  bool accept(std::uint64_t run) const;

 private:
  struct State {
    ui::WeakRef<GtkWidget> box;
    std::uint64_t started = 0;
    std::uint64_t shown = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct InspectRequest {
  ViewPtr view;
  // The page button whose busy state the run ends; the starter turned it
  // busy. None for the scans that have no button.
  std::optional<ApplyButton> busy;
  ReportHolder holder;
  GtkWidget* status = nullptr;
};

template <class Report>
using InspectWorker = std::move_only_function<Result<Report>(const Snapshot& input)>;

namespace detail {
// The bytes with the trailer the viewer would find; none when there is none.
std::optional<Snapshot> with_found_trailer(const Snapshot& input);
}  // namespace detail
// Shows a report in the holder's box (and may update the page's own
// widgets); runs on the main thread.
template <class Report>
using ReportBuilder = std::move_only_function<void(GtkWidget* holder, Report& report)>;

// Calls a read-only operation; bytes the core finds damaged are read again
// with the trailer the viewer would find in them, so what the tab shows can
// be read.
template <class Report>
Result<Report> read_recovering(InspectWorker<Report>& worker, const Snapshot& input) {
  Result<Report> read = worker(input);
  if (read || read.error().kind != CoreErrorKind::Parse) return read;
  std::optional<Snapshot> repaired = detail::with_found_trailer(input);
  if (!repaired) return read;
  Result<Report> again = worker(*repaired);
  return again ? std::move(again) : std::move(read);
}

namespace detail {
// The input as the tab shows it; none once the tab is gone.
task::Task<std::optional<Snapshot>> inspect_input(const InspectRequest& request);
// Awaited by every inspection once its worker answered (tests hold it).
task::Task<void> before_inspect_result();
void end_busy(const InspectRequest& request);
}  // namespace detail

// Puts the core's error on a page's status line, or the unreadable-document
// text when there is none (the worker threw or no reply came).
void show_failure(GtkWidget* status, const CoreError* error);

namespace detail {

// What a run holds from its start: its number and strong references to the
// page's widgets. Taken when the run is made, not when it first runs (a
// main loop iteration later, when the page may be gone).
struct InspectHold {
  std::uint64_t run = 0;
  ui::ObjectRef<GtkWidget> box;
  ui::ObjectRef<GtkWidget> status;
  std::vector<ui::ObjectRef<GtkWidget>> button;
};

template <class Report>
task::Task<void> inspect_run(InspectRequest request, InspectHold hold, InspectWorker<Report> worker,
                             ReportBuilder<Report> build) {
  auto asking = detail::inspect_input(request);
  std::optional<Snapshot> input = co_await std::move(asking);
  if (!input || !*input) {
    detail::end_busy(request);
    co_return;
  }
  // The job runner turns whatever escapes the worker into an error.
  auto working = task::run_job<Result<Report>>(
      [worker = std::move(worker), input = std::move(*input)](const task::CancelFlag&) mutable
      -> Result<Report> { return read_recovering<Report>(worker, input); },
      {});
  task::JobResult<Result<Report>> reply = co_await std::move(working);
  {
    auto held = detail::before_inspect_result();
    co_await std::move(held);
  }
  detail::end_busy(request);
  if (!request.holder.accept(hold.run)) co_return;
  if (!reply) {
    show_failure(hold.status.get(), nullptr);
  } else if (!*reply) {
    show_failure(hold.status.get(), &reply->error());
  } else if (hold.box) {
    build(hold.box.get(), **reply);
  }
}

}  // namespace detail

// The inspection routine: input, worker, busy off, then the report or the
// status line. A reply from a run older than the report shown only ends the
// busy state. The widgets stay alive for the run, whatever happens to the
// page, from the moment it is made.
template <class Report>
task::Task<void> inspect_tool(InspectRequest request, InspectWorker<Report> worker,
                              ReportBuilder<Report> build) {
  detail::InspectHold hold;
  hold.run = request.holder.start();
  hold.box = request.holder.keep();
  hold.status = ui::ObjectRef<GtkWidget>::share(request.status);
  if (request.busy) hold.button = request.busy->keep();
  return detail::inspect_run<Report>(std::move(request), std::move(hold), std::move(worker),
                                     std::move(build));
}

// Spawns inspect_tool on the main context.
template <class Report>
void spawn_inspect(InspectRequest request, InspectWorker<Report> worker,
                   ReportBuilder<Report> build) {
  task::spawn(inspect_tool<Report>(std::move(request), std::move(worker), std::move(build)));
}

}  // namespace zv::tools_panel
