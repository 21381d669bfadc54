// Remove annotations: whole groups of annotations taken out.
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"

namespace zv::tools_panel {

Run run_remove_annotations(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                           tools::RemoveAnnotationsOptions options, std::function<void()> rescan) {
  auto removing = apply_tool(std::move(view), b, status, [options](const Snapshot& input) {
    return tools::remove_annotations(*input, options);
  });
  // The counts are taken again however the run ended.
  return [](task::Task<void> run, std::function<void()> after) -> task::Task<void> {
    co_await std::move(run);
    if (after) after();
  }(std::move(removing), std::move(rescan));
}

}  // namespace zv::tools_panel
