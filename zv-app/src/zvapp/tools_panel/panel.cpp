#include "zvapp/tools_panel/panel.h"

namespace zv::tools_panel {

std::shared_ptr<ToolsPanel> build_tools_panel(const std::shared_ptr<document::DocumentView>&) {
  return nullptr;
}

}  // namespace zv::tools_panel
