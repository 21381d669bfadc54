// The process entry: interface language, locale repair, renderer path, then
// the command line decides between a printed answer, a headless run and the
// desktop application.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace zv::main {

// Runs the whole process on its arguments (the program name first) and
// returns the exit status.
int main(std::span<const std::string> argv);

// The desktop application is a module of its own (see zvcore/module.h),
// opened only when the desktop starts, so that command-line runs never load
// the toolkit.
inline constexpr const char* kDesktopModuleName = "zorvia-desktop.so";
inline constexpr const char* kDesktopEntryName = "zv_desktop_main";

}  // namespace zv::main

// The module's one entry: the interface language already decided, the
// program name and the files to open. It returns the application's exit
// status (or ends the process itself).
extern "C" int zv_desktop_main(const char* language, const char* program, const char* const* files,
                               std::size_t file_count);
