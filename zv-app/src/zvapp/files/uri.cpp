/*
 * Opens a URI through the context's open_uri hook when one is set, otherwise through GTK's
 * asynchronous call.
 */
#include "zvapp/files/uri.h"

#include "zvapp/context/context.h"

namespace zv::files {
namespace {

void show_uri(GtkWindow* parent, const std::string& uri) {
  gtk_show_uri_full(
      parent, uri.c_str(), GDK_CURRENT_TIME, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        // The finish call gets a null error pointer, so a failure leaves no GError to free.
        gtk_show_uri_full_finish(GTK_WINDOW(source), result, nullptr);  // ignored
      },
      nullptr);
}

}  // namespace

void open_uri(GtkWindow* parent, const std::string& uri) {
  if (const auto& opener = context::context().seams.open_uri) {
    opener(parent, uri);
  } else {
    show_uri(parent, uri);
  }
}

}  // namespace zv::files
