// A fresh process of the desktop application for what one test process
// cannot show twice:
//   zv-shell-probe rtl          exits 0 when an Arabic interface runs right to left
//   zv-shell-probe exit SOCKET  quits while a worker job is inside a long core
//                               call and the read-aloud thread talks to a fake
//                               server on SOCKET; exits with the application's status
//   zv-shell-probe renderer     starts the application with its first window and
//                               exits with 1 for a cairo renderer, 0 for another, plus
//                               2 when GSK_RENDERER is then "cairo", 4 when "gl",
//                               8 when GDK cannot start GL, 16 when GDK_DEBUG is
//                               as it was before the start
//   zv-shell-probe quit-aux     opens the batch and image-conversion windows,
//                               closes the batch window with ×, then quits; exits
//                               with the application's status once the loop ends
#include <adwaita.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>  // the fake server needs it

#include "fake_ssip.h"
#include "zvapp/batch_window/batch_window.h"
#include "zvapp/image_convert_window/image_convert_window.h"
#include "zvapp/main/app.h"
#include "zvapp/voice/voice.h"
#include "zvapp/window/registry.h"
#include "zvcore/pdfium/library.h"
#include "zvcore/tools/images_to_pdf.h"
#include "zvlogic/i18n.h"
#include "zvlogic/job.h"
#include "zvtest/pdf_fixtures.h"

namespace {

int rtl() {
  zv::i18n::init_language("ar");
  adw_init();
  AdwApplication* app = zv::main::new_application();
  if (!g_application_register(G_APPLICATION(app), nullptr, nullptr)) return 2;
  g_application_activate(G_APPLICATION(app));
  const auto windows = zv::window::all_windows();
  if (windows.empty()) return 3;
  const bool ok = gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL &&
                  gtk_widget_get_direction(GTK_WIDGET(windows.front()->window)) == GTK_TEXT_DIR_RTL;
  std::_Exit(ok ? 0 : 1);
}

int renderer_of_the_first_window() {
  // As the program starts: GTK opens its display as the application starts.
  const char* debug_before = g_getenv("GDK_DEBUG");
  const std::string debug_kept = debug_before ? debug_before : "";
  AdwApplication* app = zv::main::new_application();
  if (!g_application_register(G_APPLICATION(app), nullptr, nullptr)) return 64;
  g_application_activate(G_APPLICATION(app));
  const auto windows = zv::window::all_windows();
  if (windows.empty()) return 65;
  gtk_widget_realize(GTK_WIDGET(windows.front()->window));
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(windows.front()->window));
  if (renderer == nullptr) return 66;
  const char* named = g_getenv("GSK_RENDERER");
  const std::string value = named ? named : "";
  const char* debug_after = g_getenv("GDK_DEBUG");
  const bool debug_restored = (debug_before == nullptr) == (debug_after == nullptr) &&
                              debug_kept == (debug_after ? debug_after : "");
  const bool gl_started = gdk_display_prepare_gl(gdk_display_get_default(), nullptr);
  const int code = (GSK_IS_CAIRO_RENDERER(renderer) ? 1 : 0) +
                   (value == "cairo" ? 2
                    : value == "gl"  ? 4
                                     : 0) +
                   (gl_started ? 0 : 8) + (debug_restored ? 16 : 0);
  std::_Exit(code);
}

// Set by the worker as it goes into its long call.
std::atomic<bool> g_job_running{false};
zv::testing::FakeSsip* g_server = nullptr;

zv::task::Task<void> long_job() {
  auto job = zv::task::run_job<std::size_t>([]() -> zv::task::JobResult<std::size_t> {
    g_job_running = true;
    std::vector<zv::Bytes> inputs(400, zv::testing::simple_pdf(40));
    auto merged = zv::images_to_pdf::merge_or_images_to_pdf(std::move(inputs), "merge");
    return merged ? merged->size() : 0;
  });
  co_await std::move(job);
}

int exit_while_busy(const char* socket) {
  zv::i18n::init_language("en");
  zv::engine::pdfium_library_path();
  adw_init();
  // Serves for as long as the process lives.
  g_server = new zv::testing::FakeSsip(socket);
  if (!g_server->bound()) return 4;
  g_server->listen();
  ::setenv("SPEECHD_ADDRESS", (std::string("unix_socket:") + socket).c_str(), 1);

  AdwApplication* app = zv::main::new_application();
  // Each round has the bus to itself.
  g_application_set_flags(G_APPLICATION(app),
                          GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* a, gpointer) {
                     zv::window::engine();  // the engine thread runs too
                     zv::task::spawn(long_job());
                     if (auto handle = zv::speech::start()) {
                       zv::voice::current_client() = handle;
                       zv::speech::speak(*handle, "One sentence. Another one. And a third.",
                                         "en_US.UTF-8");
                     }
                     // Quits once the worker is inside its call and the
                     // speech thread has asked the server to speak: looked
                     // at every few milliseconds.
                     g_timeout_add(
                         5,
                         [](gpointer p) -> gboolean {
                           const bool talking = !zv::voice::current_client() || [] {
                             const auto lines = g_server->lines();
                             return std::find(lines.begin(), lines.end(), "SPEAK") != lines.end();
                           }();
                           if (!g_job_running || !talking) return G_SOURCE_CONTINUE;
                           g_action_group_activate_action(G_ACTION_GROUP(p), "quit", nullptr);
                           return G_SOURCE_REMOVE;
                         },
                         a);
                   }),
                   nullptr);
  const int status = zv::main::run_application(app, "zorvia", {});
  zv::main::finish_desktop(app, status);
}

int quit_with_other_windows() {
  zv::i18n::init_language("en");
  zv::engine::pdfium_library_path();
  adw_init();
  AdwApplication* app = zv::main::new_application();
  g_application_set_flags(G_APPLICATION(app),
                          GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* a, gpointer) {
                     const auto windows = zv::window::all_windows();
                     if (windows.empty()) std::_Exit(3);
                     GtkWindow* main = GTK_WINDOW(windows.front()->window);
                     zv::batch_window::open_batch_window(main, "run");
                     zv::image_convert_window::open_image_convert_window(main);
                     g_idle_add(
                         [](gpointer p) -> gboolean {
                           // Closed with ×: the batch window only hides.
                           gtk_window_close(zv::batch_window::batch_state()->window);
                           g_action_group_activate_action(G_ACTION_GROUP(p), "quit", nullptr);
                           return G_SOURCE_REMOVE;
                         },
                         a);
                   }),
                   nullptr);
  const int status = zv::main::run_application(app, "zorvia", {});
  zv::main::finish_desktop(app, status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "rtl") == 0) return rtl();
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return exit_while_busy(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "quit-aux") == 0) return quit_with_other_windows();
  if (argc >= 2 && std::strcmp(argv[1], "renderer") == 0) return renderer_of_the_first_window();
  return 2;
}
