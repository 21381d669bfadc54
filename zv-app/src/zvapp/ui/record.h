// A window's shared record kept with the window itself, found again from
// it, and the slot of a window that exists at most once.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "zvapp/ui/weak.h"

namespace zv::ui {

// The record lives as long as the object (and whoever else shares it).
template <class T>
void attach_record(gpointer object, const char* key, std::shared_ptr<T> record) {
  g_object_set_data_full(G_OBJECT(object), key, new std::shared_ptr<T>(std::move(record)),
                         [](gpointer p) { delete static_cast<std::shared_ptr<T>*>(p); });
}

// The record attached under the key; none for any other object.
template <class T>
std::shared_ptr<T> record_of(gpointer object, const char* key) {
  if (object == nullptr) return nullptr;
  auto* record = static_cast<std::shared_ptr<T>*>(g_object_get_data(G_OBJECT(object), key));
  return record ? *record : nullptr;
}

// `slot` (which outlives every window) names the window from now on and
// lets go of it as it is destroyed, even while a task still holds parts of
// it.
inline void name_single_window(WeakRef<GtkWindow>& slot, GtkWindow* window) {
  slot = WeakRef<GtkWindow>(window);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* self, gpointer data) {
                     auto* s = static_cast<WeakRef<GtkWindow>*>(data);
                     if (s->lock().get() == GTK_WINDOW(self)) *s = {};
                   }),
                   &slot);
}

// Presents the slot's window when there is one; true then.
inline bool present_single_window(const WeakRef<GtkWindow>& slot) {
  const auto existing = slot.lock();
  if (existing) gtk_window_present(existing.get());
  return static_cast<bool>(existing);
}

// Keeps `record` with a new window, makes the window the slot's and shows it.
template <class T>
void show_single_window(WeakRef<GtkWindow>& slot, GtkWindow* window, const char* key,
                        std::shared_ptr<T> record) {
  attach_record(window, key, std::move(record));
  name_single_window(slot, window);
  gtk_window_present(window);
}

}  // namespace zv::ui
