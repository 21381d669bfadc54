/*
 * Pins who owns the text of a secret: a copy has its own buffer, a moved-from object is empty, and
 * a null pointer gives an empty secret.
 */
#include "zvcore/secret.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zv {
namespace {

TEST(SecretString, OwnsOneTerminatedCopy) {
  std::string source = "contraseña";
  SecretString a(source);
  // Overwriting the source shows that the secret does not share its buffer.
  source.assign(source.size(), 'x');
  EXPECT_EQ(a.view(), "contraseña");
  EXPECT_EQ(std::strlen(a.c_str()), a.size());

  SecretString copy = a;
  EXPECT_EQ(copy, a);
  EXPECT_NE(copy.c_str(), a.c_str());
  SecretString moved = std::move(copy);
  EXPECT_EQ(moved, a);
  EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from secret is empty
  EXPECT_STREQ(copy.c_str(), "");

  moved = SecretString("otra");
  EXPECT_EQ(moved.view(), "otra");
  const SecretString& same = moved;
  // A self-assignment, which must not wipe the text before copying it.
  moved = same;
  EXPECT_EQ(moved.view(), "otra");
  EXPECT_TRUE(SecretString().empty());
  EXPECT_TRUE(SecretString(static_cast<const char*>(nullptr)).empty());
}

}  // namespace
}  // namespace zv
