// Parts of the program that it opens at run time, only when a run needs
// them, so that the runs that do not start without their libraries.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zv::module {

// Where the program's modules sit: <program folder>/../lib/zorvia/<name>,
// in the build tree as in an install.
std::filesystem::path path_of(std::string_view name);

// Opens the module (once; it stays loaded) and finds the entry by name; the
// C library's message when either fails.
std::expected<void*, std::string> entry(std::string_view name, const char* symbol);

}  // namespace zv::module
