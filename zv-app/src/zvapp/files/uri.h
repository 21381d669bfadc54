// Handing a URI to the desktop's default handler.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace zv::files {

// Returns at once; the outcome, failure included, is ignored.
void open_uri(GtkWindow* parent, const std::string& uri);

}  // namespace zv::files
