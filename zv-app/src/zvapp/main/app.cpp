#include "zvapp/main/app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "zvapp/batch_window/batch_window.h"
#include "zvapp/cert_sign/cert_sign.h"
#include "zvapp/context/context.h"
#include "zvapp/files/uri.h"
#include "zvapp/image_convert_window/image_convert_window.h"
#include "zvapp/main/about.h"
#include "zvapp/main/renderer.h"
#include "zvapp/preferences/preferences.h"
#include "zvapp/style/style.h"
#include "zvapp/ui/connect.h"
#include "zvapp/updates/automatic.h"
#include "zvapp/updates/dialog.h"
#include "zvapp/voice/voice.h"
#include "zvapp/watched/watched.h"
#include "zvapp/window/open.h"
#include "zvapp/window/registry.h"
#include "zvlogic/brand.h"
#include "zvlogic/i18n.h"

extern "C" GResource* zv_app_get_resource(void);

namespace zv::main {
namespace {

GtkApplication* gtk_app(gpointer app) {
  return GTK_APPLICATION(app);
}

GtkWindow* active_window(GtkApplication* app) {
  return gtk_application_get_active_window(app);
}

// Handlers of the application's actions hold a weak reference to it.
using AppHandler = void (*)(GtkApplication*, GVariant*);

void add_app_action(GApplication* app, const char* name, const GVariantType* param, bool enabled,
                    AppHandler handler) {
  GSimpleAction* action = g_simple_action_new(name, param);
  g_simple_action_set_enabled(action, enabled);
  ui::add_action(G_ACTION_MAP(app), action, GTK_APPLICATION(app), handler);
}

// The speech actions read the current client.
void add_speech_action(GApplication* app, const char* name,
                       void (*command)(const speech::SpeechHandle&)) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_simple_action_set_enabled(action, FALSE);
  ui::add_action(G_ACTION_MAP(app), action, GTK_APPLICATION(app), [command](GtkApplication*) {
    if (const auto& client = voice::current_client()) command(*client);
  });
}

void new_window(GtkApplication* app) {
  window::AppWindow w = window::build_window(app);
  gtk_window_present(GTK_WINDOW(w->window));
}

// The files of this launch, until its first activation opens them.
std::vector<GFile*>& start_files() {
  static auto* files = new std::vector<GFile*>;
  return *files;
}

void set_accels(GtkApplication* app, const char* action, const char* accel) {
  const char* accels[] = {accel, nullptr};
  gtk_application_set_accels_for_action(app, action, accels);
}

}  // namespace

void register_resources() {
  // The bundle registers itself when loaded; asking for it keeps it linked.
  if (zv_app_get_resource() == nullptr ||
      !g_resources_get_info("/io/zorvia/Zorvia/icons/128x128/apps/io.zorvia.Zorvia.png",
                            G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr)) {
    std::fputs("recursos de la app\n", stderr);
    std::abort();
  }
}

bool is_folder_uri(const std::string& uri) {
  char* scheme = g_uri_parse_scheme(uri.c_str());
  const bool is_file = scheme != nullptr && g_ascii_strcasecmp(scheme, "file") == 0;
  g_free(scheme);
  if (!is_file) return false;
  GFile* file = g_file_new_for_uri(uri.c_str());
  char* path = g_file_get_path(file);
  g_object_unref(file);
  if (path == nullptr) return false;
  struct stat st {};
  const bool folder = ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
  g_free(path);
  return folder;
}

void open_folder_action(GtkApplication* app, const std::string& uri) {
  if (!is_folder_uri(uri)) return;
  files::open_uri(active_window(app), uri);
}

void on_startup(GApplication* app, gpointer) {
  // The recent-files list records which program added an entry.
  if (g_get_prgname() == nullptr) g_set_prgname("zorvia");
  if (g_get_application_name() == nullptr || g_get_application_name() == g_get_prgname()) {
    g_set_application_name(brand::load().display_name.c_str());
  }
  gtk_widget_set_default_direction(i18n::current_language() == "ar" ? GTK_TEXT_DIR_RTL
                                                                    : GTK_TEXT_DIR_LTR);
  gtk_window_set_default_icon_name(kAppId);
  // GTK has opened its display: what was changed for it goes back.
  restore_debug_flags();
  if (GdkDisplay* display = gdk_display_get_default()) {
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(display),
                                     "/io/zorvia/Zorvia/icons");
    style::install(display);
  }

  add_app_action(app, "open-folder", G_VARIANT_TYPE_STRING, true,
                 [](GtkApplication* a, GVariant* p) {
                   open_folder_action(a, g_variant_get_string(p, nullptr));
                 });
  add_speech_action(app, "pause-speaking", speech::pause);
  add_speech_action(app, "resume-speaking", speech::resume);
  add_speech_action(app, "stop-speaking", speech::stop);
  add_app_action(app, "update-details", nullptr, true, [](GtkApplication* a, GVariant*) {
    const auto& found = updates::last_found_update();
    GtkWindow* w = active_window(a);
    if (!found || w == nullptr) return;
    AdwMessageDialog* dialog = updates::update_dialog(*found);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), w);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_present(GTK_WINDOW(dialog));
  });
  add_app_action(app, "about", nullptr, true, [](GtkApplication* a, GVariant*) { show_about(a); });
  add_app_action(app, "image-convert", nullptr, true, [](GtkApplication* a, GVariant*) {
    image_convert_window::open_image_convert_window(active_window(a));
  });
  add_app_action(app, "preferences", nullptr, true, [](GtkApplication* a, GVariant*) {
    if (GtkWindow* w = active_window(a)) preferences::show_preferences(GTK_WIDGET(w));
  });
  add_app_action(app, "batch", nullptr, true, [](GtkApplication* a, GVariant*) {
    batch_window::open_batch_window(active_window(a), "run");
  });
  add_app_action(app, "watched-folders", nullptr, true, [](GtkApplication* a, GVariant*) {
    batch_window::open_batch_window(active_window(a), "watched");
  });
  add_app_action(app, "cert-sign", nullptr, true, [](GtkApplication* a, GVariant*) {
    cert_sign::open_cert_sign_window(active_window(a), std::nullopt);
  });
  add_app_action(app, "new-window", nullptr, true,
                 [](GtkApplication* a, GVariant*) { new_window(a); });
  add_app_action(app, "quit", nullptr, true,
                 [](GtkApplication*, GVariant*) { task::spawn(quit_all()); });

  GtkApplication* gapp = gtk_app(app);
  set_accels(gapp, "app.preferences", "<Control>comma");
  set_accels(gapp, "app.new-window", "<Control>n");
  set_accels(gapp, "app.quit", "<Control>q");

  batch_window::release_when_windows_change(gapp);
  updates::arm_check_timer(gapp);
  watched::start_watching();
}

void on_activate(GApplication* app, gpointer) {
  // The launch's own files: their window is the first one, and it opens
  // with them rather than with the home page.
  if (std::vector<GFile*> files = std::exchange(start_files(), {}); !files.empty()) {
    g_application_open(app, files.data(), static_cast<int>(files.size()), "");
    for (GFile* f : files) g_object_unref(f);
    return;
  }
  // A hidden window (the batch window closed with ×) is no answer to a
  // launch: a main window is.
  GtkWindow* w = active_window(gtk_app(app));
  if (w != nullptr && gtk_widget_get_visible(GTK_WIDGET(w))) {
    gtk_window_present(w);
    return;
  }
  const auto windows = window::all_windows();
  if (!windows.empty()) {
    gtk_window_present(GTK_WINDOW(windows.front()->window));
    return;
  }
  new_window(gtk_app(app));
}

void on_open(GApplication* app, GFile** files, int n_files, const char*, gpointer) {
  std::optional<window::AppWindow> target = window::find_window(active_window(gtk_app(app)));
  if (!target) target = window::build_window(gtk_app(app), window::FirstView::Tabs);
  gtk_window_present(GTK_WINDOW((*target)->window));
  for (int i = 0; i < n_files; ++i) {
    if (char* path = g_file_get_path(files[i])) {
      window::open_path(*target, path);
      g_free(path);
    }
  }
  // None of them is opening (no local path, or waiting on an open elsewhere).
  window::show_home_if_empty(*target);
}

AdwApplication* new_application() {
  // Before any window, so that its first renderer is the one chosen, and
  // before the display opens (at the application's start).
  choose_renderer();
  register_resources();
  AdwApplication* app = adw_application_new(kAppId, G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(app, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(app, "open", G_CALLBACK(on_open), nullptr);
  return app;
}

task::Task<void> quit_all() {
  for (const window::AppWindow& w : window::all_windows()) {
    gtk_window_present(GTK_WINDOW(w->window));
    auto asking = window::confirm_close_tabs(w);
    if (!co_await std::move(asking)) co_return;
  }
  for (const window::AppWindow& w : window::all_windows()) window::destroy_window(w);
  // Quitting ends the program whatever else is open; a batch run under way
  // finishes first.
  for (auto* slot :
       {&context::context().image_convert_window, &context::context().cert_sign_window}) {
    if (auto other = slot->lock()) gtk_window_destroy(other.get());
  }
  batch_window::close_for_quit();
}

int run_application(AdwApplication* app, const std::string& program,
                    const std::vector<std::filesystem::path>& files) {
  GApplication* g = G_APPLICATION(app);
  GError* error = nullptr;
  if (!g_application_register(g, nullptr, &error)) {
    std::fprintf(stderr, "zorvia: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  // The files travel as GFiles, never as arguments to parse again (a name
  // such as "-b.pdf" would be taken for an option).
  std::vector<GFile*> given;
  for (const auto& f : files) given.push_back(g_file_new_for_path(f.c_str()));
  if (g_application_get_is_remote(g)) {
    // The running instance gets them; make sure the message left.
    if (given.empty()) {
      g_application_activate(g);
    } else {
      g_application_open(g, given.data(), static_cast<int>(given.size()), "");
    }
    for (GFile* f : given) g_object_unref(f);
    if (GDBusConnection* bus = g_application_get_dbus_connection(g)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return 0;
  }
  // Here the main loop's start activates: with the files, that opens them.
  start_files() = std::move(given);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  return g_application_run(g, 1, argv);
}

void finish_desktop(AdwApplication* app, int status) {
  watched::stop_all();
  if (window::engine_started()) engine::shutdown(window::engine());
  // A second launch only handed its files over; releasing a registration
  // that never ran would only warn. A run that ended is registered no more,
  // and asking it whether it is remote would warn too.
  GApplication* g = G_APPLICATION(app);
  if (!g_application_get_is_registered(g) || !g_application_get_is_remote(g)) {
    g_object_unref(app);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace zv::main
