/*
 * Drives the about window through a real GTK application in two stages. With no window open, it
 * compares the fields with the brand data, follows the notices link and inspects the window that
 * this opens. Then it shows the about window again over a main window to check its parent. The
 * first stage's windows must be gone before the second starts.
 */
#include <gtest/gtest.h>

#include "gui_support.h"
#include "zvapp/main/about.h"
#include "zvlogic/brand.h"

namespace zv::main {
namespace {

using namespace zv::testing;

// Searches depth first and returns the first text view in child order, or null. The root itself
// isn't tested, and the result still belongs to the widget tree.
GtkTextView* find_text_view(GtkWidget* root) {
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_TEXT_VIEW(c)) return GTK_TEXT_VIEW(c);
    if (GtkTextView* found = find_text_view(c)) return found;
  }
  return nullptr;
}

TEST(About, FieldsAndTheNoticesWindow) {
  GtkApplication* app = zv::testing::test_application();
  ASSERT_NE(app, nullptr);
  const brand::Brand& b = brand::load();

  // No window open: no parent.
  AdwAboutWindow* about = show_about(app);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), nullptr);
  EXPECT_EQ(text_of(adw_about_window_get_application_name(about)), b.display_name);
  EXPECT_EQ(text_of(adw_about_window_get_developer_name(about)), b.publisher_display_name);
  EXPECT_EQ(text_of(adw_about_window_get_version(about)), about_version());
  EXPECT_EQ(text_of(adw_about_window_get_application_icon(about)), "io.zorvia.Zorvia");
  EXPECT_EQ(text_of(adw_about_window_get_website(about)), brand::display_url(b));
  EXPECT_EQ(text_of(adw_about_window_get_support_url(about)), b.support);
  EXPECT_EQ(text_of(adw_about_window_get_debug_info(about)),
            b.display_name + " " + about_version());
  EXPECT_EQ(text_of(adw_about_window_get_comments(about)),
            "Complete PDF toolkit, 100% on your device. Nothing is uploaded to the cloud.");

  // Other links go to the desktop; the notices stay in the program, left to
  // right even in a right-to-left interface.
  EXPECT_FALSE(on_about_link(about, b.privacy_policy.c_str()));
  // The program's own scheme isn't enough for a link to be handled here.
  EXPECT_FALSE(on_about_link(about, "zorvia:third-party-notices-x"));
  // The default direction is shared by the whole process, so it is put back right after the
  // signal.
  gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
  gboolean handled = FALSE;
  // Emitting the signal, unlike the direct calls above, also proves that the handler is connected;
  // its return value lands in handled.
  g_signal_emit_by_name(about, "activate-link", kNoticesUri, &handled);
  gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
  EXPECT_TRUE(handled);
  GtkWindow* notices = nullptr;
  pump_until([&] {
    GListModel* list = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
      auto* w = static_cast<GtkWindow*>(g_list_model_get_item(list, i));
      // The list hands out a new reference. Dropping it at once leaves w usable, because GTK keeps
      // its own reference to toplevel windows.
      g_object_unref(w);
      // AdwAboutWindow derives from AdwWindow, so it has to be excluded by name.
      if (ADW_IS_WINDOW(w) && !ADW_IS_ABOUT_WINDOW(w) &&
          gtk_window_get_transient_for(w) == GTK_WINDOW(about)) {
        notices = w;
      }
    }
    return notices != nullptr;
  });
  // The result of the wait is ignored, so a window that never appeared is caught here, before the
  // pointer is used.
  ASSERT_NE(notices, nullptr);
  EXPECT_EQ(text_of(gtk_window_get_title(notices)), "Third-party licenses");
  EXPECT_TRUE(gtk_window_get_modal(notices));
  int w = 0, h = 0;
  gtk_window_get_default_size(notices, &w, &h);
  EXPECT_EQ(w, 760);
  EXPECT_EQ(h, 640);
  GtkTextView* view = find_text_view(GTK_WIDGET(notices));
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(gtk_text_view_get_editable(view));
  EXPECT_FALSE(gtk_text_view_get_cursor_visible(view));
  EXPECT_TRUE(gtk_text_view_get_monospace(view));
  EXPECT_EQ(gtk_text_view_get_wrap_mode(view), GTK_WRAP_WORD_CHAR);
  EXPECT_EQ(gtk_text_view_get_left_margin(view), 12);
  EXPECT_EQ(gtk_text_view_get_top_margin(view), 12);
  EXPECT_EQ(gtk_widget_get_direction(GTK_WIDGET(view)), GTK_TEXT_DIR_LTR);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(gtk_text_view_get_buffer(view), &start, &end);
  // The caller owns this copy, and the string_view only borrows it, so the free must follow the
  // comparison.
  char* text = gtk_text_iter_get_text(&start, &end);
  EXPECT_EQ(std::string_view(text), notices_text());
  g_free(text);

  gtk_window_destroy(GTK_WINDOW(about));  // the notices go with it
  settle();

  // With a window open the about window is presented on it.
  GtkWindow* main = GTK_WINDOW(adw_application_window_new(app));
  gtk_window_present(main);
  // Focus arrives through the loop; the parent check below needs this window to be the active one
  // first.
  pump_until([&] { return gtk_application_get_active_window(app) == main; });
  about = show_about(app);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), main);
  gtk_window_destroy(GTK_WINDOW(about));
  gtk_window_destroy(main);
  settle();
}

}  // namespace
}  // namespace zv::main
