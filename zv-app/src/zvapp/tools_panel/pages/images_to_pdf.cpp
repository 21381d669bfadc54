// Images to PDF: images appended to the open document as new pages.
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvlogic/tools/append.h"

namespace zv::tools_panel {

Run run_append_images(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                      std::vector<Bytes> images) {
  return apply_tool(std::move(view), b, status,
                    [images = std::move(images)](const Snapshot& input) {
                      return tools::append_images(*input, images);
                    });
}

}  // namespace zv::tools_panel
