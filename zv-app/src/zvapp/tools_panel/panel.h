// The tools sidebar of a document view. Its rows and pages come later; for
// now the builder gives none and the sidebar stays empty.
#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace zv::document {
struct DocumentView;
}

namespace zv::tools_panel {

struct ToolsPanel {
  GtkWidget* root = nullptr;
};

// The sidebar for a view; none while the tools are not built.
std::shared_ptr<ToolsPanel> build_tools_panel(const std::shared_ptr<document::DocumentView>& view);

}  // namespace zv::tools_panel
