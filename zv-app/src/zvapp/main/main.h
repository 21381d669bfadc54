// The process entry: interface language, locale repair, renderer path, then
// the command line decides between a printed answer, a headless run and the
// desktop application.
#pragma once

#include <span>
#include <string>

namespace zv::main {

// Runs the whole process on its arguments (the program name first) and
// returns the exit status.
int main(std::span<const std::string> argv);

}  // namespace zv::main
