// The desktop module's entry: the process has decided the language,
// repaired the locale and written the renderer's path; the application runs
// here and the process ends in finish_desktop.
#include <filesystem>
#include <vector>

#include "zvapp/main/app.h"
#include "zvapp/main/main.h"
#include "zvlogic/i18n.h"

extern "C" __attribute__((visibility("default"))) int zv_desktop_main(const char* language,
                                                                      const char* program,
                                                                      const char* const* files,
                                                                      std::size_t file_count) {
  // The module has its own copy of the catalogs: the language the process
  // chose from its unrepaired environment is handed over, not decided again.
  zv::i18n::init_language(std::string_view(language));
  std::vector<std::filesystem::path> paths(files, files + file_count);
  AdwApplication* app = zv::main::new_application();
  const int status = zv::main::run_application(app, program, paths);
  zv::main::finish_desktop(app, status);
}
