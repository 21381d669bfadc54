/*
 * Builds the about window and, on request, a second window with the third-party notices embedded
 * in the program. show_about fills the first from the brand record, the translations and the
 * running version, then connects on_about_link before presenting it. That handler compares each
 * activated address with kNoticesUri and, on a match, lays the result of notices_text out in a
 * read-only view.
 */
#include "zvapp/main/about.h"

#include "zvapp/revision.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/brand.h"
#include "zvlogic/i18n.h"
#include "zvlogic/update_check.h"

extern "C" GResource* zv_app_get_resource(void);

namespace zv::main {
namespace {

// Returns an owned string, so that c_str() gives the terminated text the C calls need; the
// temporary lives until the end of the call it is passed to.
std::string tr(std::string_view key) {
  return std::string(i18n::tr(key));
}

}  // namespace

std::string version_text(std::string_view version, std::string_view revision) {
  std::string out(version);
  if (revision.empty()) return out;
  out += " (";
  out += revision;
  out += ')';
  return out;
}

std::string about_version() {
  return version_text(update_check::running_version(), kRevision);
}

// The lookup runs once, on the first call, and its reference is never released, so the returned
// view stays valid until the process ends. A failed lookup is remembered too: every later call
// also returns an empty view.
std::string_view notices_text() {
  // Asking the generated resource by name keeps its object file linked.
  static GBytes* bytes =
      g_resource_lookup_data(zv_app_get_resource(), "/io/zorvia/Zorvia/third-party-notices.txt",
                             G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return {data, size};
}

// GTK owns the window until it is destroyed, so the returned pointer is borrowed and must not be
// unreferenced by the caller.
AdwAboutWindow* show_about(GtkApplication* app) {
  const brand::Brand& b = brand::load();
  auto* about = ADW_ABOUT_WINDOW(adw_about_window_new());
  if (GtkWindow* active = gtk_application_get_active_window(app)) {
    gtk_window_set_transient_for(GTK_WINDOW(about), active);
    gtk_window_set_modal(GTK_WINDOW(about), TRUE);
  }
  const std::string version = about_version();
  adw_about_window_set_application_icon(about, "io.zorvia.Zorvia");
  adw_about_window_set_application_name(about, b.display_name.c_str());
  adw_about_window_set_developer_name(about, b.publisher_display_name.c_str());
  adw_about_window_set_version(about, version.c_str());
  adw_about_window_set_comments(about, tr("about.description").c_str());
  adw_about_window_set_website(about, brand::display_url(b).c_str());
  adw_about_window_set_support_url(about, b.support.c_str());
  adw_about_window_set_debug_info(about, (b.display_name + " " + version).c_str());
  adw_about_window_add_link(about, tr("about.link.privacy").c_str(), b.privacy_policy.c_str());
  adw_about_window_add_link(about, tr("about.link.terms").c_str(), b.terms_of_service.c_str());
  // on_about_link recognises this exact string, so the link and the handler must share the
  // constant.
  adw_about_window_add_link(about, tr("about.link.licenses").c_str(), kNoticesUri);
  // With a known license type the window supplies the license wording itself, so the custom text
  // stays null.
  adw_about_window_add_legal_section(about, "GTK 4", tr("about.legal.gtkAuthors").c_str(),
                                     GTK_LICENSE_LGPL_2_1, nullptr);
  adw_about_window_add_legal_section(about, "libadwaita", tr("about.legal.gnomeAuthors").c_str(),
                                     GTK_LICENSE_LGPL_2_1, nullptr);
  // The renderer this build ships: our own library over poppler, GPL through it.
  adw_about_window_add_legal_section(about, tr("about.legal.renderer").c_str(),
                                     tr("about.legal.rendererAuthors").c_str(), GTK_LICENSE_GPL_3_0,
                                     nullptr);
  g_signal_connect(about, "activate-link", G_CALLBACK(on_about_link), nullptr);
  gtk_window_present(GTK_WINDOW(about));
  return about;
}

gboolean on_about_link(AdwAboutWindow* about, const char* uri, gpointer) {
  // The null check comes first because a string_view cannot be built from a null pointer. FALSE
  // lets the signal's default handling open the address; the TRUE at the end stops it.
  if (uri == nullptr || std::string_view(uri) != kNoticesUri) return FALSE;
  const std::string title = tr("licenses.windowTitle");
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 12);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 12);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 12);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), 12);
  gtk_widget_set_direction(view, GTK_TEXT_DIR_LTR);  // also in a right-to-left interface
  ui::set_accessible_label(view, title);
  const std::string_view text = notices_text();
  // The length is passed because a view promises no terminating null; the buffer keeps its own
  // copy of the text.
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.data(),
                           static_cast<int>(text.size()));

  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_widget_set_vexpand(scrolled, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // An AdwWindow has no title bar of its own: this header bar provides the title and the close
  // button.
  gtk_box_append(GTK_BOX(box), adw_header_bar_new());
  gtk_box_append(GTK_BOX(box), scrolled);

  GtkWidget* window = adw_window_new();
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 760, 640);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(about));
  // Closing the about window also closes the notices, which would otherwise lose the window they
  // belong to.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  adw_window_set_content(ADW_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
  return TRUE;
}

}  // namespace zv::main
