// Shared pieces of the renderer bridge's tests: the stand-in built with
// these tests, and running a check in a fresh process (the library is
// loaded once per process).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zvcore/error.h"
#include "zvcore/pdfium/pdfium.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::testing {

inline void use_library(const char* path) {
  ::setenv("QUILLET_PDFIUM_PATH", path, 1);
}

// Points the bridge at the stand-in built with the tests; takes effect when
// the process has not loaded a library yet.
inline void use_built_standin() {
  use_library(ZV_TEST_PDFIUM_PATH);
}

class PdfiumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_built_standin();
    auto loaded = pdfium::load_library();
    ASSERT_TRUE(loaded) << loaded.error();
  }

  static pdfium::PdfiumDocument open(const Bytes& pdf,
                                     std::optional<std::string_view> password = std::nullopt) {
    auto doc = pdfium::open_document(pdf, password);
    if (!doc) {
      ADD_FAILURE() << error::fmt(doc.error());
      std::abort();
    }
    return std::move(*doc);
  }
};

// Runs body in a new process (gtest re-runs this test there) and expects it
// to exit with status 0; the body reports what went wrong on stderr.
#define ZV_IN_FRESH_PROCESS(body)                   \
  do {                                              \
    GTEST_FLAG_SET(death_test_style, "threadsafe"); \
    EXPECT_EXIT(                                    \
        {                                           \
          body;                                     \
          std::exit(0);                             \
        },                                          \
        ::testing::ExitedWithCode(0), "");          \
  } while (0)

// In a fresh process: fails the process with a message when cond is false.
#define ZV_CHECK(cond, what)                                                 \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "check failed: %s\n", std::string(what).c_str()); \
      std::exit(1);                                                          \
    }                                                                        \
  } while (0)

}  // namespace zv::testing
