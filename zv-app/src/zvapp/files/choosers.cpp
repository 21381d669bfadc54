/*
 * Asks the user for files, a folder or a save path through GTK's native chooser and hands the
 * answer back to an awaiting coroutine. A request first looks for a replacement in the context's
 * seams and, if one is set, returns its answer as it is. Otherwise a configured chooser is built
 * and passed to one shared coroutine, which shows it, waits for the response and releases it. The
 * paths travel as a vector, where empty stands for no usable choice; the folder and save requests
 * turn that into nullopt.
 */
#include "zvapp/files/choosers.h"

#include "zvapp/context/context.h"
#include "zvlogic/i18n.h"

namespace zv::files {
namespace {

// One row of the filter table. The pointers are to string literals, so the row owns no text;
// suffixes are written without the dot, as GTK expects them.
struct FilterRule {
  const char* name;
  std::vector<const char*> mime_types;
  std::vector<const char*> suffixes;
};

// The kind's numeric value is the row index, so the rows must stay in the order of FileKind. There
// is no bounds check and no row for Any, which file_filter turns away before calling.
const FilterRule& filter_rule(FileKind kind) {
  static const FilterRule rules[] = {
      {"PDF", {"application/pdf"}, {"pdf"}},
      {"PNG, JPEG", {"image/png", "image/jpeg"}, {"png", "jpg", "jpeg"}},
      {"TXT", {"text/plain"}, {"txt"}},
      {"PKCS #12 (.p12, .pfx)", {"application/x-pkcs12"}, {"p12", "pfx"}},
  };
  return rules[static_cast<std::size_t>(kind)];
}

// Null when there is no widget or it sits in no window; the chooser is then shown without a
// parent.
GtkWindow* parent_window(GtkWidget* widget) {
  GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
  return GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

// Shows the chooser and gives the chosen local paths; none when dismissed.
// The chooser is held until it answers: a native dialog without an owner
// never answers.
task::Task<std::vector<std::filesystem::path>> run(GtkFileChooserNative* chooser,
                                                   GtkWidget* widget) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (GtkWindow* parent = parent_window(widget)) {
    gtk_native_dialog_set_transient_for(GTK_NATIVE_DIALOG(chooser), parent);
  }
  auto [tx, rx] = task::channel<std::vector<std::filesystem::path>>();
  // The sender lives on the heap and belongs to the signal closure, whose destroy notify deletes
  // it. It is connected before the dialog is shown, so a response always finds its handler.
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
        auto* sender = static_cast<task::Sender<std::vector<std::filesystem::path>>*>(data);
        std::vector<std::filesystem::path> paths;
        // Any other response still sends, with an empty vector; without that the coroutine would
        // stay suspended.
        if (response == GTK_RESPONSE_ACCEPT) {
          GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
          paths = detail::local_paths(files);
          g_object_unref(files);
        }
        sender->send(std::move(paths));
      }),
      new task::Sender<std::vector<std::filesystem::path>>(std::move(tx)),
      [](gpointer data, GClosure*) {
        delete static_cast<task::Sender<std::vector<std::filesystem::path>>*>(data);
      },
      GConnectFlags(0));
  // Choosing a file is not opening it: the toolkit's own dialog would add
  // every pick to the desktop's recent files, which hold only the PDFs that
  // were opened or saved (the program adds those itself).
  GtkSettings* settings = gtk_settings_get_default();
  gboolean recording = FALSE;
  if (settings != nullptr) {
    // The old value is read before it is overwritten, since the idle below puts it back. Without
    // settings neither step happens and recording is not used.
    g_object_get(settings, "gtk-recent-files-enabled", &recording, nullptr);
    g_object_set(settings, "gtk-recent-files-enabled", FALSE, nullptr);
  }
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  std::optional<std::vector<std::filesystem::path>> chosen = co_await std::move(rx);

  // Released from a low-priority idle: the fallback dialog's own idle work
  // must not outlive it.
  // The recent files are recorded again from there too: the dialog adds its
  // pick after it has answered.
  struct Ending {
    // What the idle needs, copied out because the coroutine may have finished by the time it runs.
    // It carries the chooser reference that file_dialog returned; the settings object is only
    // borrowed.
    GtkFileChooserNative* chooser;
    GtkSettings* settings;
    gboolean recording;
  };
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Ending*>(data);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(e->chooser));
        if (e->settings != nullptr) {
          g_object_set(e->settings, "gtk-recent-files-enabled", e->recording, nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      new Ending{chooser, settings, recording},
      [](gpointer data) {
        auto* e = static_cast<Ending*>(data);
        // Runs once the idle source is removed, after the dialog was destroyed, and drops that
        // last reference held here.
        g_object_unref(e->chooser);
        delete e;
      });
  // A channel that closed without a value counts as a dismissal.
  co_return chosen ? std::move(*chosen) : std::vector<std::filesystem::path>();
}

}  // namespace

// The caller owns the returned filter. Null means no restriction. A file is shown when any one of
// the MIME types or suffixes matches, so a .jpeg passes the image filter by either.
GtkFileFilter* file_filter(FileKind kind) {
  if (kind == FileKind::Any) return nullptr;
  const FilterRule& s = filter_rule(kind);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, s.name);
  for (const char* m : s.mime_types) gtk_file_filter_add_mime_type(filter, m);
  for (const char* x : s.suffixes) gtk_file_filter_add_suffix(filter, x);
  return filter;
}

// Returns a reference that run takes over and later releases. The parent is left null here because
// run sets it, and the null labels leave the button texts to GTK.
GtkFileChooserNative* file_dialog(const std::string& title, FileKind kind,
                                  const std::optional<std::filesystem::path>& folder,
                                  GtkFileChooserAction action) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), nullptr, action, nullptr, nullptr);
  if (GtkFileFilter* filter = file_filter(kind)) {
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    // The chooser keeps its own reference to the filter.
    g_object_unref(filter);
  }
  if (folder) {
    GFile* f = g_file_new_for_path(folder->c_str());
    // The error is not asked for: a folder that cannot be set does not keep the dialog from
    // opening.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), f, nullptr);
    g_object_unref(f);
  }
  return chooser;
}

task::Task<std::vector<std::filesystem::path>> choose_open_files(
    GtkWidget* widget, FileKind kind, std::optional<std::filesystem::path> folder, bool multiple) {
  if (const auto& seam = context::context().seams.open_files_chooser) {
    auto choosing = seam(widget, kind, multiple);
    std::vector<std::filesystem::path> paths = co_await std::move(choosing);
    co_return paths;
  }
  GtkFileChooserNative* chooser =
      file_dialog(std::string(i18n::tr("Abrir…")), kind, folder, GTK_FILE_CHOOSER_ACTION_OPEN);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  auto running = run(chooser, widget);
  std::vector<std::filesystem::path> paths = co_await std::move(running);
  // With multiple off the caller gets at most one path: three would be cut to the first.
  if (!multiple && paths.size() > 1) paths.resize(1);
  co_return paths;
}

task::Task<std::optional<std::filesystem::path>> choose_folder(
    GtkWidget* widget, std::optional<std::filesystem::path> folder) {
  if (const auto& seam = context::context().seams.folder_chooser) {
    auto choosing = seam(widget, std::move(folder));
    std::optional<std::filesystem::path> chosen = co_await std::move(choosing);
    co_return chosen;
  }
  GtkFileChooserNative* chooser = file_dialog(std::string(i18n::tr("Elegir")), FileKind::Any,
                                              folder, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  auto running = run(chooser, widget);
  std::vector<std::filesystem::path> paths = co_await std::move(running);
  // Also the result when the chosen folder has no local path, since local_paths leaves it out.
  if (paths.empty()) co_return std::nullopt;
  co_return paths.front();
}

task::Task<std::optional<std::filesystem::path>> choose_save_path(
    GtkWidget* widget, FileKind kind, std::optional<std::filesystem::path> folder,
    std::string suggested_name) {
  if (const auto& seam = context::context().seams.save_file_chooser) {
    auto choosing = seam(widget, kind, std::move(folder), std::move(suggested_name));
    std::optional<std::filesystem::path> path = co_await std::move(choosing);
    co_return path;
  }
  GtkFileChooserNative* chooser = file_dialog(std::string(i18n::tr("Guardar como…")), kind, folder,
                                              GTK_FILE_CHOOSER_ACTION_SAVE);
  // Only a proposal the user can edit; the path is returned as chosen, with no extension added
  // here.
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggested_name.c_str());
  auto running = run(chooser, widget);
  std::vector<std::filesystem::path> paths = co_await std::move(running);
  if (paths.empty()) co_return std::nullopt;
  co_return paths.front();
}

namespace detail {

// Can return fewer paths than there are files: of three files with one lacking a local path, two
// come back, in their order. A null list gives none.
std::vector<std::filesystem::path> local_paths(GListModel* files) {
  std::vector<std::filesystem::path> out;
  const guint n = files ? g_list_model_get_n_items(files) : 0;
  for (guint i = 0; i < n; ++i) {
    // The list hands out a new reference for each item, released at the end of the pass whether or
    // not it had a path.
    auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
    if (char* path = g_file_get_path(file)) {
      out.emplace_back(path);
      g_free(path);
    }
    g_object_unref(file);
  }
  return out;
}

}  // namespace detail

}  // namespace zv::files
