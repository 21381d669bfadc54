// The desktop side of update checks, driven through a real application.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "gui_support.h"
#include "https_server.h"
#include "seam_log.h"
#include "zvapp/files/uri.h"
#include "zvapp/updates/automatic.h"
#include "zvapp/updates/dialog.h"
#include "zvapp/updates/page.h"
#include "zvtest/temp_dir.h"

namespace zv::updates {
namespace {

using namespace std::chrono_literals;
using namespace zv::testing;

// Drives the update check, its dialog and the preferences page through a real GTK application,
// with a local HTTPS server in place of the feed. The fixture serves version 1.7.0, presents a
// main window and replaces the link opener with one that records into a shared list. Tests then
// save a stored state, trigger a check or dialog, and pump the main loop until the result can be
// seen. Stored state and the recorded links outlive a single test, so the fixture resets both
// before each one.
struct Opened {
  GtkWindow* parent;
  std::string uri;
};
std::vector<Opened> g_opened;

class UpdatesGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    server_.route("/linux/latest.json",
                  {200, R"({"version": "1.7.0", "notes_url": "https://zorvia.io/n"})"});
    app_ = zv::testing::test_application();
    ASSERT_NE(app_, nullptr);
    window_ = GTK_WINDOW(adw_application_window_new(app_));
    gtk_window_present(window_);
    // Waits for the window to become the active one, since the dialog tests hand over only the
    // application and expect the dialog to sit on this window.
    pump_until([&] { return gtk_application_get_active_window(app_) == window_; });
    // Records the link and its parent window instead of launching anything, so a test can check
    // both.
    zv::testing::set_uri_opener([](GtkWindow* parent, const std::string& uri) {
      g_opened.push_back({parent, uri});
    });
    g_opened.clear();
    save_state({});
  }
  void TearDown() override {
    // Lets pending callbacks run while the recorder is still installed; a late link would
    // otherwise go to the restored opener.
    settle();
    zv::testing::set_uri_opener(nullptr);
    gtk_window_destroy(window_);
    settle();
  }

  FeedRequest request() const {
    FeedRequest r;
    r.url = server_.url("/linux/latest.json");
    // The client has to be given the test server's own CA file for the TLS connection to verify.
    r.ca_file = server_.ca_file();
    r.timeout = 5s;
    return r;
  }

  // A modal dialog of another kind over the main window.
  GtkWindow* block_window() {
    GtkWindow* blocker = GTK_WINDOW(gtk_window_new());
    gtk_window_set_transient_for(blocker, window_);
    gtk_window_set_modal(blocker, TRUE);
    gtk_window_present(blocker);
    return blocker;
  }

  // The directory is declared before the server, which is built from its path, and so also
  // outlives it on destruction.
  TempDir certs_;
  HttpsServer server_{certs_.path()};
  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
};

// Same version and notes link as the route in SetUp, for tests that show a dialog without running
// a check.
const UpdateFeed kFeed{"1.7.0", std::nullopt, "https://zorvia.io/n", std::nullopt};

TEST_F(UpdatesGuiTest, DialogResponsesOpenTheirLinksOverTheWindow) {
  for (InstallKind kind : {InstallKind::Manual, InstallKind::Deb}) {
    AdwMessageDialog* d = update_dialog(kFeed, kind);
    EXPECT_EQ(text_of(adw_message_dialog_get_heading(d)), "Version 1.7.0 Available");
    EXPECT_TRUE(adw_message_dialog_has_response(d, "notes"));
    EXPECT_EQ(adw_message_dialog_has_response(d, "download"), kind == InstallKind::Manual);
    EXPECT_EQ(text_of(adw_message_dialog_get_default_response(d)), "close");
    EXPECT_EQ(text_of(adw_message_dialog_get_close_response(d)), "close");
    gtk_window_set_transient_for(GTK_WINDOW(d), window_);
    gtk_window_present(GTK_WINDOW(d));
    // Manual goes first and answers "download", Deb second and answers "notes", so the two
    // recorded links below come in that order.
    adw_message_dialog_response(d, kind == InstallKind::Manual ? "download" : "notes");
    settle();
  }
  ASSERT_EQ(g_opened.size(), 2u);
  EXPECT_EQ(g_opened[0].uri, fallback_download_url());
  EXPECT_EQ(g_opened[1].uri, "https://zorvia.io/n");
  EXPECT_EQ(g_opened[1].parent, window_);
  EXPECT_EQ(showing_dialog(), nullptr);  // the dialog closes after any response
}

TEST_F(UpdatesGuiTest, DialogWaitsWhileTheWindowShowsAnotherDialog) {
  EXPECT_FALSE(shows_dialog(window_));
  GtkWindow* blocker = block_window();
  EXPECT_TRUE(shows_dialog(window_));
  // Twenty attempts 50 ms apart give about one second in which the blocker must go away for the
  // dialog to appear.
  present_update_dialog(app_, kFeed, 20, 50ms);
  settle();
  EXPECT_EQ(showing_dialog(), nullptr);
  gtk_window_destroy(blocker);
  AdwMessageDialog* shown = zv::testing::wait_for_dialog();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown)), window_);
  adw_message_dialog_response(shown, "close");
  settle();

  // Attempts without a delay all come at once: the loop runs them to the
  // last, each finding the window busy, and once they are used up no
  // dialog comes.
  blocker = block_window();
  present_update_dialog(app_, kFeed, 2, 0ms);
  settle();
  EXPECT_EQ(showing_dialog(), nullptr);
  gtk_window_destroy(blocker);
  settle();
  EXPECT_EQ(showing_dialog(), nullptr);
}

TEST_F(UpdatesGuiTest, AutomaticCheckAnnouncesANewVersionOnce) {
  // A check three hours ago: nothing happens, nothing is asked.
  save_state({detail::now_seconds() - 3 * 3600, std::nullopt, std::nullopt});
  EXPECT_FALSE(on_check_timer(app_, request(), 50ms));
  EXPECT_TRUE(server_.requests().empty());

  // Two days, 172800 seconds, is old enough for a check to start, while the three hours above,
  // 10800 seconds, were not.
  save_state({detail::now_seconds() - 2 * 86400, std::nullopt, std::nullopt});
  ASSERT_TRUE(on_check_timer(app_, request(), 50ms));
  AdwMessageDialog* shown = zv::testing::wait_for_dialog();
  ASSERT_NE(shown, nullptr);
  // Remembered as announced before anything showed.
  EXPECT_EQ(load_state().notified_version, "1.7.0");
  // A missing time becomes 0 and fails, and the 60 seconds allow for a slow run.
  EXPECT_GE(load_state().last_check.value_or(0), detail::now_seconds() - 60);
  ASSERT_TRUE(last_found_update().has_value());
  adw_message_dialog_response(shown, "close");
  settle();

  // The same version again: found, but not announced.
  // The check is over once it has stored its time, and has decided then.
  const std::int64_t stale = detail::now_seconds() - 2 * 86400;
  save_state({stale, "1.7.0", std::nullopt});
  ASSERT_TRUE(on_check_timer(app_, request(), 50ms));
  // A missing time falls back to the stale one, so the wait ends only when a newer time is stored.
  ASSERT_TRUE(pump_until([&] { return load_state().last_check.value_or(stale) > stale; }));
  settle();
  // One request for each of the two checks that started; the one refused after three hours sent
  // none.
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(showing_dialog(), nullptr);
  EXPECT_EQ(last_found_update()->version, "1.7.0");

  // Switched off: no check at all.
  save_state({std::nullopt, std::nullopt, false});
  EXPECT_FALSE(on_check_timer(app_, request(), 50ms));
}

// Searches depth first below the root, without testing the root itself, and gives null when
// nothing matches. With the default skip the first match is returned.
GtkWidget* find_widget(GtkWidget* root, GType type, int skip = 0) {
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(c, type) && skip-- == 0) return c;
    if (GtkWidget* found = find_widget(c, type, skip)) return found;
  }
  return nullptr;
}

// Compares the button's own label property, so the text must match exactly as displayed, and gives
// null when no button has it.
GtkWidget* find_button(GtkWidget* root, const std::string& label) {
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_BUTTON(c) && text_of(gtk_button_get_label(GTK_BUTTON(c))) == label) return c;
    if (GtkWidget* found = find_button(c, label)) return found;
  }
  return nullptr;
}

TEST_F(UpdatesGuiTest, PreferencesPage) {
  save_state({});
  AdwPreferencesPage* page = preferences_page(request(), InstallKind::Flatpak);
  // The page gets its own window, which the details dialog is later expected to use as its parent.
  GtkWidget* holder = adw_window_new();
  adw_window_set_content(ADW_WINDOW(holder), GTK_WIDGET(page));
  gtk_window_present(GTK_WINDOW(holder));

  // Flatpak without a stored choice: off; switching stores the choice.
  auto* toggle = GTK_SWITCH(find_widget(GTK_WIDGET(page), GTK_TYPE_SWITCH));
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(gtk_switch_get_active(toggle));
  gtk_switch_set_active(toggle, TRUE);
  // Comparing the optional with true also fails when no choice was stored.
  EXPECT_EQ(load_state().automatic, true);

  GtkWidget* now = find_button(GTK_WIDGET(page), "Check Now");
  GtkWidget* details = find_button(GTK_WIDGET(page), "Details");
  ASSERT_TRUE(now && details);
  GtkWidget* row = gtk_widget_get_ancestor(now, ADW_TYPE_ACTION_ROW);
  ASSERT_NE(row, nullptr);
  g_signal_emit_by_name(now, "clicked");
  // The button must already be insensitive here, because the waits below take its becoming
  // sensitive again as the end of the check.
  EXPECT_FALSE(gtk_widget_get_sensitive(now));
  EXPECT_EQ(text_of(adw_action_row_get_subtitle(ADW_ACTION_ROW(row))), "Checking…");
  pump_until([&] { return gtk_widget_get_sensitive(now); });
  EXPECT_EQ(text_of(adw_action_row_get_subtitle(ADW_ACTION_ROW(row))),
            "A new version is available: 1.7.0 (you have 1.6.0).");
  EXPECT_TRUE(gtk_widget_get_visible(details));
  EXPECT_EQ(load_state().notified_version, std::nullopt);  // a manual check announces nothing

  // Replaces the served answer with a version below the running 1.6.0, so the same button now has
  // to report no update.
  server_.route("/linux/latest.json", {200, R"({"version": "1.5.0"})"});
  g_signal_emit_by_name(now, "clicked");
  pump_until([&] { return gtk_widget_get_sensitive(now); });
  EXPECT_EQ(text_of(adw_action_row_get_subtitle(ADW_ACTION_ROW(row))),
            "You have the latest version (1.6.0).");
  EXPECT_FALSE(gtk_widget_get_visible(details));

  server_.route("/linux/latest.json", {500, ""});
  g_signal_emit_by_name(now, "clicked");
  pump_until([&] { return gtk_widget_get_sensitive(now); });
  EXPECT_EQ(text_of(adw_action_row_get_subtitle(ADW_ACTION_ROW(row))),
            "Could not check. Check your connection and try again later.");

  // Details show the last found version over the preferences.
  g_signal_emit_by_name(details, "clicked");
  AdwMessageDialog* shown = zv::testing::wait_for_dialog();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown)), GTK_WINDOW(holder));
  adw_message_dialog_response(shown, "close");
  settle();
  gtk_window_destroy(GTK_WINDOW(holder));
}

}  // namespace
}  // namespace zv::updates
