// The tools sidebar of a document view. Its rows and pages come later; for
// now the builder gives none and the sidebar stays empty.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace zv::document {
struct DocumentView;
}

namespace zv::tools_panel {

// One tool's row of the sidebar (an AdwExpanderRow that builds the tool's
// page when expanded).
struct ToolRow {
  std::string tool_id;
  GtkWidget* row = nullptr;
};

struct ToolsPanel {
  GtkWidget* root = nullptr;
  std::shared_ptr<std::vector<ToolRow>> rows = std::make_shared<std::vector<ToolRow>>();
  GtkWidget* search_entry = nullptr;  // GtkSearchEntry filtering the rows
};

// The sidebar for a view; none while the tools are not built.
std::shared_ptr<ToolsPanel> build_tools_panel(const std::shared_ptr<document::DocumentView>& view);

}  // namespace zv::tools_panel
