/*
 * Builds a module's path from the location of the running executable, then opens it and looks up
 * one symbol.
 */
#include "zvcore/module.h"

#include <dlfcn.h>

#include <system_error>

namespace zv::module {

std::filesystem::path path_of(std::string_view name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // When the link cannot be read, the path becomes relative to the working directory:
  // ../lib/zorvia/<name>.
  const std::filesystem::path dir = error ? std::filesystem::path(".") : self.parent_path();
  return (dir / "../lib/zorvia" / name).lexically_normal();
}

std::expected<void*, std::string> entry(std::string_view name, const char* symbol) {
  void* library = ::dlopen(path_of(name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::unexpected(std::string(::dlerror()));
  void* found = ::dlsym(library, symbol);
  if (found == nullptr) return std::unexpected(std::string(::dlerror()));
  return found;
}

}  // namespace zv::module
