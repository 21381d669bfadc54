// The builders of the tool pages, one file per tool in this folder. Each
// appends its widgets to the page box below the tool's subtitle.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "zvapp/document/page_services.h"

namespace zv::tools_panel {

using PageBuilder = void (*)(GtkWidget* page, const document::ViewPtr& view);

// The builder of a tool's page; null while that page is not built.
PageBuilder page_builder(std::string_view tool_id);

}  // namespace zv::tools_panel
