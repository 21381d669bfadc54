// A desktop notification server owned by the test on its private session
// bus: GLib sends GNotifications to org.freedesktop.Notifications when
// nothing else serves them, and this records what arrives.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "gui_support.h"

namespace zv::testing {

// Stands in for the desktop's notification service: it exports an object on the session bus,
// claims the service name and records each Notify call for tests to read. The constructor runs the
// main loop until the name is owned. Later calls reach the static handler with the server's
// pointer as user data, so records appear only while the loop runs. Tests should check that the
// server is ready before relying on the records.
struct ShownNotification {
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // id, label, id, label …
  bool has_default() const {
    // Ids sit at even positions, so a step of two skips labels: {"open", "default"} gives false,
    // {"default", "Open"} true.
    for (std::size_t i = 0; i < actions.size(); i += 2)
      if (actions[i] == "default") return true;
    return false;
  }
};

class NotificationServer {
 public:
  NotificationServer() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a bus both ids stay 0, so the destructor releases nothing and ready() stays false.
    if (bus_ == nullptr) return;
    // GDBus checks arguments against these signatures before calling the handler, so the format
    // string that unpacks Notify must match them.
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/></method>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&NotificationServer::call, nullptr, nullptr, {}};
    // Exported before the name is claimed, so a client that sees the name finds the object already
    // there.
    object_ =
        g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    owner_ = g_bus_own_name_on_connection(
        bus_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
          static_cast<NotificationServer*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    // The name arrives through a callback from the main loop, so the loop has to run here.
    pump_until([this] { return owned_; });
  }
  ~NotificationServer() {
    if (owner_ != 0) g_bus_unown_name(owner_);
    if (object_ != 0) g_dbus_connection_unregister_object(bus_, object_);
    if (bus_ != nullptr) g_object_unref(bus_);
  }
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  bool ready() const { return owned_; }
  // A later Notify can reallocate the vector, so don't hold references to its elements while the
  // loop runs.
  const std::vector<ShownNotification>& shown() const { return shown_; }

 private:
  static void call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationServer*>(data);
    const std::string name = method;
    if (name == "Notify") {
      const char *app, *icon, *summary, *body;
      guint32 replaces;
      GVariantIter* actions;
      GVariant* hints;
      gint32 timeout;
      // The "&s" strings are borrowed from the parameters; the iterator and hints are owned here
      // and released below.
      g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                    &actions, &hints, &timeout);
      ShownNotification n{summary, body, {}};
      const char* a;
      while (g_variant_iter_next(actions, "&s", &a)) n.actions.emplace_back(a);
      g_variant_iter_free(actions);
      g_variant_unref(hints);
      self->shown_.push_back(std::move(n));
      // The id is the new count, so the first is 1. The replaces id is ignored: a replacement adds
      // another record.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u)", static_cast<guint32>(self->shown_.size())));
    } else if (name == "GetCapabilities") {
      const char* caps[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "test", "zv", "1", "1.2"));
    } else {
      // CloseNotification gets an empty reply and leaves its record in place.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
  std::vector<ShownNotification> shown_;
};

}  // namespace zv::testing
