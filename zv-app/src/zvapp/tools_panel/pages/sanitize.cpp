// Sanitize: active content (scripts, actions, and attached files unless
// kept) taken out.
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvlogic/tools/attachments.h"

namespace zv::tools_panel {

Run run_sanitize(ViewPtr view, const ApplyButton& b, GtkWidget* status, bool keep_attachments) {
  return apply_tool(std::move(view), b, status, [keep_attachments](const Snapshot& input) {
    return tools::sanitize(*input, keep_attachments);
  });
}

}  // namespace zv::tools_panel
