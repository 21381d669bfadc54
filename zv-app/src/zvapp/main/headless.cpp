#include "zvapp/main/headless.h"

#include <dlfcn.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "zvapp/main/handoff.h"
#include "zvcore/doc/teardown.h"
#include "zvlogic/i18n.h"

namespace zv::headless {
namespace {

// The GIO calls of a notification. GIO (with GLib and what they load) is
// opened only when a run asks for a notification, so that the others start
// without it.
struct Gio {
  decltype(&g_bus_get_sync) bus_get_sync;
  decltype(&g_object_unref) object_unref;
  decltype(&g_error_free) error_free;
  decltype(&g_application_new) application_new;
  decltype(&g_application_register) application_register;
  decltype(&g_notification_new) notification_new;
  decltype(&g_notification_set_body) notification_set_body;
  decltype(&g_themed_icon_new) themed_icon_new;
  decltype(&g_notification_set_icon) notification_set_icon;
  decltype(&g_application_send_notification) application_send_notification;
  decltype(&g_application_get_dbus_connection) application_get_dbus_connection;
  decltype(&g_dbus_connection_flush_sync) dbus_connection_flush_sync;
};

std::optional<Gio> open_gio() {
  void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  bool found = true;
  auto bind = [&]<typename F>(F& function, const char* name) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    found = found && function != nullptr;
  };
  Gio gio{};
  bind(gio.bus_get_sync, "g_bus_get_sync");
  bind(gio.object_unref, "g_object_unref");
  bind(gio.error_free, "g_error_free");
  bind(gio.application_new, "g_application_new");
  bind(gio.application_register, "g_application_register");
  bind(gio.notification_new, "g_notification_new");
  bind(gio.notification_set_body, "g_notification_set_body");
  bind(gio.themed_icon_new, "g_themed_icon_new");
  bind(gio.notification_set_icon, "g_notification_set_icon");
  bind(gio.application_send_notification, "g_application_send_notification");
  bind(gio.application_get_dbus_connection, "g_application_get_dbus_connection");
  bind(gio.dbus_connection_flush_sync, "g_dbus_connection_flush_sync");
  if (!found) return std::nullopt;
  return gio;
}

// Sends one notification through a non-unique application on the session
// bus; without GIO, a bus or a registration nothing is sent.
void notify(const cli::ServiceRequest& request, const cli::ServiceReport& report) {
  const std::optional<Gio> gio = open_gio();
  if (!gio) return;
  GError* error = nullptr;
  GDBusConnection* bus = gio->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    if (error != nullptr) gio->error_free(error);
    return;
  }
  gio->object_unref(bus);  // the application holds its own reference

  GApplication* app = gio->application_new("io.zorvia.Zorvia", G_APPLICATION_NON_UNIQUE);
  if (!gio->application_register(app, nullptr, &error)) {
    if (error != nullptr) gio->error_free(error);
    gio->object_unref(app);
    return;
  }
  const std::string title(report.errors.empty() ? cli::done_title(request.tool)
                                                : i18n::tr("service.error.title"));
  const std::string body = notification_body(report);
  GNotification* notification = gio->notification_new(title.c_str());
  gio->notification_set_body(notification, body.c_str());
  GIcon* icon = gio->themed_icon_new("io.zorvia.Zorvia");
  gio->notification_set_icon(notification, icon);
  const std::string id = "cli-" + std::string(cli::command_word(request.tool));
  gio->application_send_notification(app, id.c_str(), notification);
  // The message must leave before the process exits.
  if (GDBusConnection* connection = gio->application_get_dbus_connection(app)) {
    gio->dbus_connection_flush_sync(connection, nullptr, nullptr);
  }
  gio->object_unref(icon);
  gio->object_unref(notification);
  gio->object_unref(app);
}

}  // namespace

std::string notification_body(const cli::ServiceReport& report) {
  std::vector<std::string> lines = main::output_file_names(report.written);
  if (std::string text = cli::report_text(report); !text.empty()) lines.push_back(std::move(text));
  std::string body;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) body += '\n';
    body += lines[i];
  }
  return body;
}

int run(const cli::ServiceRequest& request) {
  // The system's reasons in our lines come in the interface language: the
  // C library follows LANGUAGE, whatever installed locale the process got.
  ::setenv("LANGUAGE", std::string(i18n::locale_for_language(i18n::current_language())).c_str(), 1);
  // The process exits once the outputs are written and flushed: the object
  // models of the last job are left for the exit to free.
  doc::keep_retired_until_exit();
  const cli::ServiceReport report = cli::run_service(request);

  std::string out;
  for (const auto& path : report.written) {
    out += cli::display_path(path);
    out += '\n';
  }
  // A closed or full standard output does not change the outcome.
  if (!out.empty()) std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);

  if (const std::string text = cli::terminal_text(request.tool, report); !text.empty()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  if (request.notify) notify(request, report);
  return report.errors.empty() ? 0 : 1;
}

}  // namespace zv::headless
