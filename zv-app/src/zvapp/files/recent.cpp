/*
 * Adds files to GTK's default recent manager and reads PDFs back from it. Reading filters the
 * entries down to regular files with a local path and leaves the order and the limit to
 * recent::newest.
 */
#include "zvapp/files/recent.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include "zvlogic/recent.h"

namespace zv::files {

void add_recent_file(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri);
  g_free(uri);
  g_object_unref(file);
}

std::vector<std::filesystem::path> recent_pdf_files(std::size_t count) {
  std::vector<recent::Candidate> candidates;
  GList* items = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* info = static_cast<GtkRecentInfo*>(l->data);
    const char* mime = gtk_recent_info_get_mime_type(info);
    const char* uri = gtk_recent_info_get_uri(info);
    if (uri == nullptr || !recent::is_pdf_entry(mime ? mime : "", uri)) continue;
    GFile* file = g_file_new_for_uri(uri);
    char* local = g_file_get_path(file);
    g_object_unref(file);
    // A URI without a local path gives null here, so there is nothing to free.
    if (local == nullptr) continue;
    struct stat st {};
    const bool regular = ::stat(local, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) {
      GDateTime* modified = gtk_recent_info_get_modified(info);
      // An entry without a date gets 0, the epoch.
      candidates.push_back({modified ? g_date_time_to_unix(modified) : 0, local});
    }
    g_free(local);
  }
  // Drops the references and the list after the loop, since mime and uri point into the entries.
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
  return recent::newest(std::move(candidates), count);
}

}  // namespace zv::files
