#include "zvapp/files/uri.h"

namespace zv::files {
namespace {

void show_uri(GtkWindow* parent, const std::string& uri) {
  gtk_show_uri_full(
      parent, uri.c_str(), GDK_CURRENT_TIME, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        gtk_show_uri_full_finish(GTK_WINDOW(source), result, nullptr);  // ignored
      },
      nullptr);
}

detail::UriOpener g_opener = show_uri;

}  // namespace

void open_uri(GtkWindow* parent, const std::string& uri) {
  g_opener(parent, uri);
}

namespace detail {
void set_uri_opener(UriOpener opener) {
  g_opener = opener ? opener : show_uri;
}
}  // namespace detail

}  // namespace zv::files
