// Driving windows in tests: pump the main context until a condition holds
// (with a deadline, never a sleep), and find the dialog that is showing.
#pragma once

#include <adwaita.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zv::testing {

// A toolkit string as text (null as empty).
inline std::string text_of(const char* s) {
  return s ? s : "";
}

// One registered application per test process: an id registers only once.
inline GtkApplication* test_application() {
  static GtkApplication* app = [] {
    auto* a =
        GTK_APPLICATION(adw_application_new("io.zorvia.ZorviaTest", G_APPLICATION_NON_UNIQUE));
    return g_application_register(G_APPLICATION(a), nullptr, nullptr) ? a : nullptr;
  }();
  return app;
}

// The toolkit's warnings and criticals from the moment it is made on, each
// also written out as usual. A process has one log writer, so it is put in
// place on first use and then kept; the tests' entry puts it in place
// before anything else runs.
class ToolkitWarnings {
 public:
  ToolkitWarnings() : first_(log().messages.size()) {}
  std::vector<std::string> seen() const {
    return {log().messages.begin() + static_cast<std::ptrdiff_t>(first_), log().messages.end()};
  }
  // Warnings of the object system and criticals of the toolkit are faults
  // of the program (a handler disconnected from a freed object, a widget
  // used after its end) even when every expectation held.
  static int object_faults() { return log().object_faults; }

 private:
  struct Log {
    std::vector<std::string> messages;
    int object_faults = 0;
  };
  static bool is_object_fault(GLogLevelFlags level, const std::string& domain) {
    if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) != 0 && domain == "GLib-GObject") {
      return true;
    }
    return (level & G_LOG_LEVEL_CRITICAL) != 0 &&
           (domain == "Gtk" || domain == "Gdk" || domain == "Adwaita");
  }
  static Log& log() {
    static Log* log = [] {
      auto* l = new Log;
      g_log_set_writer_func(
          [](GLogLevelFlags level, const GLogField* fields, gsize n, gpointer data) {
            if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) != 0) {
              std::string text;
              std::string domain;
              for (gsize i = 0; i < n; ++i) {
                const std::string key = fields[i].key;
                if (fields[i].length >= 0) continue;
                if (key == "MESSAGE") text = static_cast<const char*>(fields[i].value);
                if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
              }
              auto* into = static_cast<Log*>(data);
              into->messages.push_back(text);
              if (is_object_fault(level, domain)) ++into->object_faults;
            }
            return g_log_writer_default(level, fields, n, nullptr);
          },
          l, nullptr);
      return l;
    }();
    return *log;
  }
  std::size_t first_;
};

// Iterates the default main context until done() or the time is up. The
// limit only bounds a failure: on a machine loaded several times over, a
// flow of many engine round trips and frames (a search of ten pages) has
// taken longer than ten seconds.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  bool expired = false;
  const guint timer = g_timeout_add(
      static_cast<guint>(limit.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

// Lets pending idle work run.
inline void settle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The visible message dialog, if any.
inline AdwMessageDialog* showing_dialog() {
  GListModel* list = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* w = static_cast<GtkWidget*>(g_list_model_get_item(list, i));
    g_object_unref(w);  // the list keeps it
    if (ADW_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(w)) return ADW_MESSAGE_DIALOG(w);
  }
  return nullptr;
}

// Without a portal the native file chooser shows GTK's own dialog.
inline GtkFileChooserDialog* showing_chooser() {
  GListModel* list = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* w = static_cast<GtkWidget*>(g_list_model_get_item(list, i));
    g_object_unref(w);  // the list keeps it
    if (GTK_IS_FILE_CHOOSER_DIALOG(w) && gtk_widget_get_visible(w)) {
      return GTK_FILE_CHOOSER_DIALOG(w);
    }
  }
  return nullptr;
}

// The file the chooser would answer with now: a name typed or a file
// chosen means nothing to it until its folder has loaded.
inline bool chooser_gives(GtkFileChooser* chooser, const std::filesystem::path& path) {
  GFile* file = gtk_file_chooser_get_file(chooser);
  if (file == nullptr) return false;
  char* got = g_file_get_path(file);
  const bool same = got != nullptr && path == got;
  g_free(got);
  g_object_unref(file);
  return same;
}

inline AdwMessageDialog* wait_for_dialog() {
  AdwMessageDialog* found = nullptr;
  pump_until([&] { return (found = showing_dialog()) != nullptr; });
  return found;
}

// Width and height as the toolkit's own loader reads the file; 0 x 0 when it
// cannot.
inline std::pair<int, int> decoded_size(const std::filesystem::path& file) {
  GFile* f = g_file_new_for_path(file.c_str());
  GdkTexture* texture = gdk_texture_new_from_file(f, nullptr);
  g_object_unref(f);
  if (texture == nullptr) return {0, 0};
  const std::pair<int, int> size{gdk_texture_get_width(texture), gdk_texture_get_height(texture)};
  g_object_unref(texture);
  return size;
}

}  // namespace zv::testing
