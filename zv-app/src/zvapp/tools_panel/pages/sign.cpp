// Visual signature: a picked image stamped in a rectangle of one page.
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"

namespace zv::tools_panel {

Run run_sign_stamp(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                   SignStampSettings settings) {
  return apply_tool(std::move(view), b, status,
                    [settings = std::move(settings)](const Snapshot& input) {
                      const tools::DisplayedSignature placement{.page = settings.page + 1,
                                                                .page_width = settings.page_width,
                                                                .page_height = settings.page_height,
                                                                .x = settings.x,
                                                                .y = settings.y,
                                                                .width = settings.width,
                                                                .height = settings.height,
                                                                .rotation = settings.rotation};
                      return tools::place_signature_image(*input, settings.image, placement);
                    });
}

}  // namespace zv::tools_panel
