// The about window and the window of third-party notices it opens.
#pragma once

#include <adwaita.h>

#include <string>
#include <string_view>

namespace zv::main {

inline constexpr const char* kNoticesUri = "zorvia:third-party-notices";

// The version, then the source revision in parentheses when the build knows
// it: "1.6.0 (4d632d8)", else "1.6.0".
std::string version_text(std::string_view version, std::string_view revision);
// The running version with the build's revision.
std::string about_version();
// The embedded notices text.
std::string_view notices_text();

// Presented on the application's active window, without a parent when there
// is none.
AdwAboutWindow* show_about(GtkApplication* app);

// The "activate-link" handler: the notices link opens the notices window over
// the about window; every other link is left to the desktop (false).
gboolean on_about_link(AdwAboutWindow* about, const char* uri, gpointer = nullptr);

}  // namespace zv::main
