// The tools sidebar of a tab: a titled panel with a hide button, the tool
// search and one expandable row per tool in four categories. Expanding a row
// builds its tool's page inside it and collapses the row open before, so a
// tab holds at most one tool page.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "zvapp/document/view.h"

namespace zv::tools_panel {

// One row of the sidebar: the tool id and its AdwExpanderRow.
struct ToolRow {
  std::string tool_id;
  GtkWidget* row = nullptr;
};

struct CategoryWidgets {
  GtkWidget* heading = nullptr;
  GtkWidget* list = nullptr;  // GtkListBox
};

// The view's handle on its sidebar.
struct ToolsPanel {
  GtkWidget* root = nullptr;
  // Every row in sidebar order; filled once.
  std::shared_ptr<std::vector<ToolRow>> rows = std::make_shared<std::vector<ToolRow>>();
  GtkWidget* search_entry = nullptr;  // GtkSearchEntry
  GtkWidget* hint = nullptr;
  GtkWidget* no_results = nullptr;
  std::array<CategoryWidgets, 4> categories;
};

// Builds the sidebar, puts it into the view's split view and keeps its
// handle in the view (replacing one built before), with the hook that shows
// one of its tools (document::show_tool).
void build_sidebar(const document::ViewPtr& view);

// The tool page holder of a row: the first box named "zv-tool-holder",
// depth first, the widget itself first; none when there is none.
GtkWidget* find_tool_holder(GtkWidget* widget);

}  // namespace zv::tools_panel
