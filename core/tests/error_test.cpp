/*
 * Pins three things that callers of the core error type rely on: the integer values of its kinds,
 * the Spanish display text of its errors, and the kinds that I/O and PDF failures become. The
 * tests share no state.
 */
#include <gtest/gtest.h>

#include "zvcore/error.h"

namespace zv {
namespace {

// Comparing integers catches a reordered or inserted kind, which code that uses the names would
// still compile with.
TEST(CoreError, KindOrderIsStable) {
  EXPECT_EQ(static_cast<int>(CoreErrorKind::Parse), 0);
  EXPECT_EQ(static_cast<int>(CoreErrorKind::InvalidArgument), 1);
  EXPECT_EQ(static_cast<int>(CoreErrorKind::Write), 2);
  EXPECT_EQ(static_cast<int>(CoreErrorKind::Encrypted), 3);
  EXPECT_EQ(static_cast<int>(CoreErrorKind::WrongPassword), 4);
  EXPECT_EQ(static_cast<int>(CoreErrorKind::LimitExceeded), 5);
}

// A wrong password carries no detail, so its text has no colon.
TEST(CoreError, DisplayTexts) {
  struct Case {
    CoreError error;
    const char* text;
  } cases[] = {
      {CoreError::parse("x"), "error de parseo PDF: x"},
      {CoreError::invalid_argument("x"), "argumento inválido: x"},
      {CoreError::write("x"), "error al escribir PDF: x"},
      {CoreError::encrypted("x"), "PDF cifrado: x"},
      {CoreError::wrong_password(), "contraseña incorrecta"},
      {CoreError::limit_exceeded("x"), "límite superado: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(error::fmt(c.error), c.text);
}

TEST(CoreError, Conversions) {
  EXPECT_EQ(error::from_io_error("disk full"), CoreError::write("disk full"));
  EXPECT_EQ(error::from_pdf_error(std::runtime_error("bad xref")), CoreError::parse("bad xref"));
}

}  // namespace
}  // namespace zv
