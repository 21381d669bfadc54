// An alert with one close button; nothing waits for it.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace zv::dialogs {

// Heading and body arrive translated; an empty body shows only the heading.
void show_alert(GtkWidget* parent, std::string_view heading, std::string_view body);

}  // namespace zv::dialogs
