// The GUI tests' entry: libadwaita set up once, the interface in English.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "zvlogic/i18n.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  zv::i18n::init_language("en");
  g_set_application_name("Zorvia tests");  // the choosers record recent files
  adw_init();
  const int status = RUN_ALL_TESTS();
  // Ends as the program does: worker jobs still running (a list read of the
  // last load) are not torn down under their feet by static destructors.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}
