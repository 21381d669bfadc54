// The desktop program's first window for the benchmark programs: the
// application started in English as the program starts it, and the main
// loop run until a condition holds, and the milliseconds of a duration.
#pragma once

#include <adwaita.h>

#include <chrono>
#include <functional>
#include <optional>

#include "zvapp/main/app.h"
#include "zvapp/window/registry.h"
#include "zvcore/pdfium/library.h"
#include "zvlogic/i18n.h"

namespace zv::bench {

// Milliseconds of a steady-clock duration.
inline double ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Iterates the default main context until done() or the time is up.
inline bool pump(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// The application registered and activated; its first window, or none when
// it did not come up.
inline std::optional<window::AppWindow> start_window() {
  i18n::init_language("en");
  engine::pdfium_library_path();
  adw_init();
  AdwApplication* app = main::new_application();
  if (!g_application_register(G_APPLICATION(app), nullptr, nullptr)) return std::nullopt;
  g_application_activate(G_APPLICATION(app));
  if (!pump([] { return !window::all_windows().empty(); }, std::chrono::seconds(20))) {
    return std::nullopt;
  }
  return window::all_windows().front();
}

}  // namespace zv::bench
