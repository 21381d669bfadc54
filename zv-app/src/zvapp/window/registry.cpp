/*
 * Keeps the window list and the engine slot in the shared context object. Windows are matched by
 * pointer, and the slot stays empty until the first engine() call fills it.
 */
#include "zvapp/window/registry.h"

#include <algorithm>

#include "zvapp/context/context.h"

namespace zv::window {
namespace {

std::vector<AppWindow>& registry() {
  return context::context().windows;
}

}  // namespace

std::vector<AppWindow> all_windows() {
  return registry();
}

std::optional<AppWindow> find_window(GtkWindow* toplevel) {
  if (toplevel == nullptr) return std::nullopt;
  for (const AppWindow& w : registry()) {
    if (GTK_WINDOW(w->window) == toplevel) return w;
  }
  return std::nullopt;
}

void register_window(const AppWindow& window) {
  auto& list = registry();
  // A window registered twice keeps its first place, so one unregister_window call is enough to
  // remove it.
  if (std::find(list.begin(), list.end(), window) == list.end()) list.push_back(window);
}

void unregister_window(const AppWindow& window) {
  auto& list = registry();
  std::erase(list, window);
}

engine::EngineHandle engine() {
  auto& slot = context::context().engine;
  if (!slot) slot = engine::start();
  return *slot;
}

bool engine_started() {
  return context::context().engine.has_value();
}

}  // namespace zv::window
