// The GUI tests' entry: libadwaita set up once, the interface in English,
// or in the language ZV_TEST_LANGUAGE names with the toolkit's own texts in
// French, so that the program's language and the system's stand apart;
// and the automatic update check switched off as a user would switch it
// off, so that no window test, however long it runs, and no program it
// starts in the same private home asks the update host.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "gui_support.h"
#include "zvapp/updates/check.h"
#include "zvlogic/i18n.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* language = std::getenv("ZV_TEST_LANGUAGE");
  if (language != nullptr) {
    // Under C.UTF-8 gettext takes its language from LANGUAGE.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LANGUAGE", "fr", 1);
  }
  zv::i18n::init_language(language != nullptr ? language : "en");
  g_set_application_name("Zorvia tests");  // the choosers record recent files
  zv::updates::save_state(
      {.last_check = std::nullopt, .notified_version = std::nullopt, .automatic = false});
  const zv::testing::ToolkitWarnings warnings;  // the log writer, before the toolkit speaks
  adw_init();
  int status = RUN_ALL_TESTS();
  if (const int faults = zv::testing::ToolkitWarnings::object_faults(); faults > 0) {
    std::fprintf(stderr, "%d warnings or criticals of the object system or the toolkit\n", faults);
    status = 1;
  }
  // Ends as the program does: worker jobs still running (a list read of the
  // last load) are not torn down under their feet by static destructors.
  // Returning from main instead, a test that ends while one runs (the
  // tear-off test leaves its second document's annotation read going)
  // crashes at exit inside qpdf, whose statics are gone.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}
