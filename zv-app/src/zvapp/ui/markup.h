// Texts for places the toolkit reads as Pango markup (toast titles, row
// titles and subtitles in libadwaita 1.2): everything that comes from a
// document, a path or a catalog is escaped first.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace zv::ui {

inline std::string escape_markup(std::string_view text) {
  gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

}  // namespace zv::ui
