// The update dialog and the attempts to show it while the window is busy.
#pragma once

#include <adwaita.h>

#include <chrono>

#include "zvapp/updates/check.h"

namespace zv::updates {

inline constexpr std::chrono::milliseconds kRetryDelay{30000};
inline constexpr int kFurtherAttempts = 20;

// A new dialog, not yet shown; "notes" and "download" open their links.
AdwMessageDialog* update_dialog(const UpdateFeed& feed, InstallKind kind = install_kind());

// True when a visible modal window is transient for window.
bool shows_dialog(GtkWindow* window);

// Shows the dialog on the active window now, or tries again after delay, at
// most attempts more times, while there is no window or it shows a dialog.
void present_update_dialog(GtkApplication* app, UpdateFeed feed, int attempts,
                           std::chrono::milliseconds delay = kRetryDelay);

}  // namespace zv::updates
