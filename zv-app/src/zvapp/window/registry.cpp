#include "zvapp/window/registry.h"

#include <algorithm>

namespace zv::window {
namespace {

std::vector<AppWindow>& registry() {
  thread_local std::vector<AppWindow> windows;
  return windows;
}

// Read by the engine thread's requesters until the process ends, so never
// destroyed.
std::optional<engine::EngineHandle>& engine_slot() {
  static auto* slot = new std::optional<engine::EngineHandle>();
  return *slot;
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
  if (std::find(list.begin(), list.end(), window) == list.end()) list.push_back(window);
}

void unregister_window(const AppWindow& window) {
  auto& list = registry();
  std::erase(list, window);
}

engine::EngineHandle engine() {
  auto& slot = engine_slot();
  if (!slot) slot = engine::start();
  return *slot;
}

bool engine_started() {
  return engine_slot().has_value();
}

}  // namespace zv::window
