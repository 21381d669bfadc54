/*
 * Opens the renderer with dlopen and fills a table of function pointers by name. load() does the
 * work and its result, good or bad, is kept for the life of the process, so a failed load is not
 * tried again. load_library() hands out that result as success or message, and api() hands out the
 * table. The path is read from the environment during that single load, so pdfium_library_path()
 * has to set the variable before it.
 */
#include "zvcore/pdfium/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

#include "zvcore/utf8.h"

#ifndef ZV_PDFIUM_DIR
#define ZV_PDFIUM_DIR "/usr/lib/zorvia"
#endif

namespace zv {
namespace pdfium {
namespace {

struct LoadState {
  bool loaded = false;
  std::string message;
  Api api;
};

std::string load_message(const std::string& path, const std::string& failure) {
  return "no se pudo cargar libpdfium desde " + path + ": " + failure +
         ". Define QUILLET_PDFIUM_PATH con la ruta absoluta al binario, o coloca el "
         ".dylib/.dll/.so vendorizado (ver STATUS-FASE2-PDFIUM.md).";
}

LoadState load() {
  LoadState state;
  const char* value = std::getenv(kLibraryPathVariable);
  // A value that is not valid UTF-8 counts as unset; the bare default name has no slash, so dlopen
  // looks it up on its own search path.
  std::string path = value && utf8::is_valid(value) ? value : kDefaultLibraryName;
  if (path.find('\0') != std::string::npos) {
    state.message = load_message(path, "la ruta contiene un byte NUL");
    return state;
  }
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    state.message = load_message(path, why ? why : "el cargador dinámico no dio motivo");
    return state;
  }
  std::string missing;
// After the first missing name the remaining lookups are skipped, so the message names the first
// gap in list order.
#define ZV_PDFIUM_BIND(name)                                                           \
  if (missing.empty()) {                                                               \
    state.api.name = reinterpret_cast<decltype(state.api.name)>(dlsym(handle, #name)); \
    if (!state.api.name) missing = #name;                                              \
  }
  ZV_PDFIUM_ENTRY_POINTS(ZV_PDFIUM_BIND)
#undef ZV_PDFIUM_BIND
  if (!missing.empty()) {
    // Addresses bound so far dangle once the library is closed, hence the reset to null pointers.
    dlclose(handle);
    state.api = Api{};
    state.message = load_message(path, "falta el punto de entrada " + missing);
    return state;
  }
  // The library stays loaded and initialised until the process exits.
  call(state.api.FPDF_InitLibrary);
  state.loaded = true;
  return state;
}

const LoadState& load_state() {
  // Initialised once; concurrent first callers wait for it. Never destroyed.
  static const LoadState* state = new LoadState(load());
  return *state;
}

}  // namespace

std::string installed_library_dir() {
  return ZV_PDFIUM_DIR;
}

std::string packaged_library_path(const char* flatpak_marker) {
  struct stat st;
  if (flatpak_marker && ::stat(flatpak_marker, &st) == 0) return kFlatpakLibraryPath;
  return installed_library_dir() + "/libpdfium.so";
}

std::string set_packaged_library_path(const char* flatpak_marker) {
  std::string path = packaged_library_path(flatpak_marker);
  ::setenv(kLibraryPathVariable, path.c_str(), 1);
  return path;
}

std::expected<void, std::string> load_library() {
  const LoadState& state = load_state();
  if (!state.loaded) return std::unexpected(state.message);
  return {};
}

const Api& api() {
  return load_state().api;
}

// The mutex is not recursive and call() takes it, so code already holding it must not use call().
std::mutex& library_lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

}  // namespace pdfium

namespace engine {

std::string pdfium_library_path() {
  // A path given in the variable (as the load error recommends) wins.
  const char* given = std::getenv(pdfium::kLibraryPathVariable);
  // A variable set to an empty value counts as not given.
  if (given && *given) return given;
  return pdfium::set_packaged_library_path(pdfium::kFlatpakMarker);
}

}  // namespace engine
}  // namespace zv
