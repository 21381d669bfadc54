// The automatic check, once per process, some seconds after start-up.
#pragma once

#include <gtk/gtk.h>

#include <chrono>

#include "zvapp/updates/check.h"
#include "zvapp/updates/dialog.h"

namespace zv::updates {

inline constexpr unsigned kStartupDelaySeconds = 20;
inline constexpr const char* kNotificationId = "zorvia-update";

// Start-up arms this once; it holds only a weak reference to the application.
void arm_check_timer(GtkApplication* app);

// The timer's body: when automatic checks are on and one is due, starts
// run_automatic_check. True when it started one.
bool on_check_timer(GtkApplication* app, FeedRequest request = default_request(),
                    std::chrono::milliseconds retry_delay = kRetryDelay);

// One check; a newer version not announced before is remembered as announced
// (before anything shows), sent as a notification and shown in the dialog.
// Takes over a reference to app.
task::Task<void> run_automatic_check(GtkApplication* app, FeedRequest request,
                                     std::chrono::milliseconds retry_delay);

}  // namespace zv::updates
