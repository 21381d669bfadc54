// The single-instance desktop application: its life-cycle handlers, the
// application actions and the quit flow.
#pragma once

#include <adwaita.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zvlogic/task.h"

namespace zv::main {

inline constexpr const char* kAppId = "io.zorvia.Zorvia";

// Registers the embedded resources (icons) once; stops the process with
// "recursos de la app" when they cannot be read.
void register_resources();

// The application with its handlers connected, not yet registered.
AdwApplication* new_application();

void on_startup(GApplication* app, gpointer);
void on_activate(GApplication* app, gpointer);
void on_open(GApplication* app, GFile** files, int n_files, const char* hint, gpointer);

// Only file:// URIs of existing folders reach the desktop's handler: any
// process on the session bus can activate application actions.
bool is_folder_uri(const std::string& uri);
void open_folder_action(GtkApplication* app, const std::string& uri);

task::Task<void> quit_all();

// Registers the application, hands the files over (to this process or to
// the one already running) and runs the main loop; returns its status.
int run_application(AdwApplication* app, const std::string& program,
                    const std::vector<std::filesystem::path>& files);

// The exit steps after the main loop: watched folders, engine, application;
// then standard output and error are flushed and the process ends without
// running static destructors under threads that may still be working.
[[noreturn]] void finish_desktop(AdwApplication* app, int status);

}  // namespace zv::main
