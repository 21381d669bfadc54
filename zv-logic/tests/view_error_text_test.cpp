#include "zvlogic/view/error_text.h"

#include <gtest/gtest.h>

#include "zvlogic/i18n.h"

namespace zv::tools_panel {
namespace {

TEST(EngineErrorText, OneSentencePerKind) {
  i18n::init_language("en");
  const std::pair<CoreErrorKind, std::string_view> cases[] = {
      {CoreErrorKind::Parse, "The PDF is damaged or can't be read."},
      {CoreErrorKind::LimitExceeded, "The PDF is damaged or can't be read."},
      {CoreErrorKind::Write, "The resulting PDF couldn't be created."},
      {CoreErrorKind::Encrypted, "This PDF is encrypted. Enter the password to open it."},
      {CoreErrorKind::WrongPassword, "Incorrect password. Try again."},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(engine_error_text(kind), text);
  EXPECT_TRUE(engine_error_text(CoreErrorKind::InvalidArgument).starts_with("It couldn"));
}

}  // namespace
}  // namespace zv::tools_panel
