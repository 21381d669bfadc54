/*
 * Runs the unattended update check. A timer armed at start-up calls on_check_timer, which reads
 * the stored state and spawns run_automatic_check when a check is due. That coroutine waits for
 * the request, saves the version it is about to announce, then sends the notification and opens
 * the dialog.
 */
#include "zvapp/updates/automatic.h"

#include "zvapp/ui/connect.h"

#include "zvlogic/brand.h"
#include "zvlogic/i18n.h"

namespace zv::updates {
namespace {

void notify(GtkApplication* app, const UpdateFeed& feed) {
  GNotification* n = g_notification_new(brand::load().display_name.c_str());
  const std::string body = i18n::fill_placeholders(i18n::tr("linux.upd.toast"), {feed.version});
  g_notification_set_body(n, body.c_str());
  g_notification_add_button(n, std::string(i18n::tr("linux.upd.details")).c_str(),
                            "app.update-details");
  // Clicking the notification itself runs the same action as its button.
  g_notification_set_default_action(n, "app.update-details");
  g_application_send_notification(G_APPLICATION(app), kNotificationId,
                                  n);  // replaces an earlier one
  g_object_unref(n);
}

}  // namespace

void arm_check_timer(GtkApplication* app) {
  // One automatic check per process at most.
  ui::add_timeout(std::chrono::seconds(kStartupDelaySeconds), app,
                  [](GtkApplication* a) { on_check_timer(a); });
}

bool on_check_timer(GtkApplication* app, FeedRequest request,
                    std::chrono::milliseconds retry_delay) {
  if (!update_check::automatic_checks_on(load_state(), install_kind())) return false;
  if (!update_check::check_due(load_state(), detail::now_seconds())) return false;
  // The task holds the application until it ends.
  auto run =
      run_automatic_check(GTK_APPLICATION(g_object_ref(app)), std::move(request), retry_delay);
  task::spawn(std::move(run));
  return true;
}

task::Task<void> run_automatic_check(GtkApplication* app, FeedRequest request,
                                     std::chrono::milliseconds retry_delay) {
  // Drops the reference on_check_timer took, on the early co_return paths as well as at the end,
  // so the application outlives the wait.
  struct Release {
    GtkApplication* app;
    ~Release() { g_object_unref(app); }
  } release{app};
  auto checking = check_for_update(std::move(request));
  UpdateCheck outcome = co_await std::move(checking);
  auto* newer = std::get_if<Newer>(&outcome);
  if (newer == nullptr) co_return;
  // Read after the wait: check_for_update has just stored last_check, and saving a copy read
  // earlier would undo that.
  UpdateState state = load_state();
  if (!update_check::should_announce(newer->feed, state)) co_return;
  state.notified_version = newer->feed.version;
  save_state(state);
  notify(app, newer->feed);
  present_update_dialog(app, newer->feed, kFurtherAttempts, retry_delay);
}

}  // namespace zv::updates
