#include "zvapp/main/headless.h"

#include <gio/gio.h>

#include <cstdio>

#include "zvapp/main/handoff.h"
#include "zvcore/doc/teardown.h"
#include "zvlogic/i18n.h"

namespace zv::headless {
namespace {

// Sends one notification through a non-unique application on the session
// bus; without a bus or a registration nothing is sent.
void notify(const cli::ServiceRequest& request, const cli::ServiceReport& report) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return;
  }
  g_object_unref(bus);  // the application holds its own reference

  GApplication* app = g_application_new("io.zorvia.Zorvia", G_APPLICATION_NON_UNIQUE);
  if (!g_application_register(app, nullptr, &error)) {
    g_clear_error(&error);
    g_object_unref(app);
    return;
  }
  const std::string title(report.errors.empty() ? cli::done_title(request.tool)
                                                : i18n::tr("service.error.title"));
  const std::string body = notification_body(report);
  GNotification* notification = g_notification_new(title.c_str());
  g_notification_set_body(notification, body.c_str());
  GIcon* icon = g_themed_icon_new("io.zorvia.Zorvia");
  g_notification_set_icon(notification, icon);
  const std::string id = "cli-" + std::string(cli::command_word(request.tool));
  g_application_send_notification(app, id.c_str(), notification);
  // The message must leave before the process exits.
  if (GDBusConnection* connection = g_application_get_dbus_connection(app)) {
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  }
  g_object_unref(icon);
  g_object_unref(notification);
  g_object_unref(app);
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

  if (const std::string text = cli::report_text(report); !text.empty()) {
    std::fputs((text + "\n").c_str(), stderr);
  }
  if (request.notify) notify(request, report);
  return report.errors.empty() ? 0 : 1;
}

}  // namespace zv::headless
