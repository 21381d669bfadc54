#include "zvapp/tools_panel/read_run.h"

#include "zvapp/context/context.h"
#include "zvlogic/history.h"
#include "zvlogic/i18n.h"
#include "zvlogic/tools/reading.h"
#include "zvlogic/view/error_text.h"

namespace zv::tools_panel {

ReportHolder::ReportHolder(GtkWidget* box) {
  state_->box = ui::WeakRef<GtkWidget>(box);
}

GtkWidget* ReportHolder::box() const {
  // The page holds the box; a lock only tells whether it is still there.
  return state_->box.lock().get();
}

ui::ObjectRef<GtkWidget> ReportHolder::keep() const {
  return state_->box.lock();
}

bool ReportHolder::accept(std::uint64_t run) const {
  if (run < state_->shown) return false;
  state_->shown = run;
  return true;
}

namespace detail {

std::optional<Snapshot> with_found_trailer(const Snapshot& input) {
  std::optional<Bytes> repaired = tools::with_found_trailer(*input);
  if (!repaired) return std::nullopt;
  return std::make_shared<const Bytes>(std::move(*repaired));
}

task::Task<std::optional<Snapshot>> inspect_input(const InspectRequest& request) {
  auto reading = document::inspection_input(request.view);
  co_return co_await std::move(reading);
}

task::Task<void> before_inspect_result() {
  if (const auto& hold = context::context().seams.before_inspect_result) {
    auto held = hold();
    co_await std::move(held);
  }
}

void end_busy(const InspectRequest& request) {
  if (request.busy) set_busy(*request.busy, false);
}

}  // namespace detail

void show_failure(GtkWidget* status, const CoreError* error) {
  if (status == nullptr) return;
  set_status(status,
             error != nullptr ? tools_panel::engine_error_text(*error)
                              : std::string(i18n::tr("engine.error.parse")),
             false);
}
}  // namespace zv::tools_panel
