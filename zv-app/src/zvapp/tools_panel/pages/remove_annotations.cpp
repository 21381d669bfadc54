// Remove annotations: whole groups of annotations taken out.
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"

namespace zv::tools_panel {

Run run_remove_annotations(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                           tools::RemoveAnnotationsOptions options, std::function<void()> rescan) {
  // The counts are taken again however the run ended.
  ApplyOptions end{.on_end = [rescan = std::move(rescan)](document::RunVerdictKind) {
    if (rescan) rescan();
  }};
  return apply_tool(
      std::move(view), b, status,
      [options](const Snapshot& input) { return tools::remove_annotations(*input, options); },
      std::move(end));
}

}  // namespace zv::tools_panel
