// PDF information: the metadata removal of the information page.
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"

namespace zv::tools_panel {

Run run_strip_metadata(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                       tools::StripMetadataSettings settings) {
  return apply_tool(std::move(view), b, status,
                    [settings = std::move(settings)](const Snapshot& input) {
                      return tools::strip_metadata(*input, settings);
                    });
}

}  // namespace zv::tools_panel
