// The GUI tests' entry: libadwaita set up once, the interface in English.
#include <adwaita.h>
#include <gtest/gtest.h>

#include "zvlogic/i18n.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  zv::i18n::init_language("en");
  g_set_application_name("Zorvia tests");  // the choosers record recent files
  adw_init();
  return RUN_ALL_TESTS();
}
