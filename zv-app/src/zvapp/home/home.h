// The home page of a main window: header, drop area with the open button,
// the three cards of the secondary windows, recent files and the tools.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zv::home {

GtkWidget* build_home(const std::vector<std::filesystem::path>& recent);

// A left-aligned wrapping label with the classes.
GtkWidget* label(std::string_view text, std::initializer_list<const char*> classes);
// A tool tile's tooltip as it shows now: the subtitle, under the whole title
// when the tile's width cuts the title.
std::string tool_tile_tooltip(GtkWidget* tile);

}  // namespace zv::home
