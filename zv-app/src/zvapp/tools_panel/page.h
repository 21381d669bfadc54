// The frame of a tool page and the dispatch to the tool's own builder.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "zvapp/document/page_services.h"

namespace zv::tools_panel {

// A new page for the tool: the tool's subtitle, then its own widgets. An id
// without a built page shows the subtitle alone; an unknown id an empty
// page.
GtkWidget* build_tool_page(std::string_view tool_id, const document::ViewPtr& view);

}  // namespace zv::tools_panel
