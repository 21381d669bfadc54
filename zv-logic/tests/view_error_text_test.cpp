/*
 * Checks the sentences shown for engine errors and for failed file reads and writes. Engine errors
 * are chosen by kind, and in one case by cause as well. File failures are chosen by error code,
 * with the system's own message added on a second line when the error came from the system. Each
 * test sets English first, because the expected sentences are literals.
 */
#include "zvlogic/view/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "zvlogic/i18n.h"

namespace zv::tools_panel {
namespace {

TEST(EngineErrorText, OneSentencePerKind) {
  i18n::init_language("en");
  const std::pair<CoreErrorKind, std::string_view> cases[] = {
      {CoreErrorKind::Parse, "The PDF is damaged or can’t be read."},
      {CoreErrorKind::LimitExceeded, "The PDF is damaged or can’t be read."},
      {CoreErrorKind::Write, "The resulting PDF couldn’t be created."},
      {CoreErrorKind::Encrypted, "This PDF is encrypted. Enter the password to open it."},
      {CoreErrorKind::WrongPassword, "Incorrect password. Try again."},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(engine_error_text(kind), text);
  EXPECT_TRUE(engine_error_text(CoreErrorKind::InvalidArgument).starts_with("It couldn"));
}

// The cause changes the sentence only for a limit error: a parse error with the same cause keeps
// its usual text. Neither the count passed along nor the error's own message is shown.
TEST(EngineErrorText, AnObjectTooLargeIsNamedOnlyWhenItIsTheLimit) {
  i18n::init_language("en");
  const std::string too_large =
      "This PDF holds an object too large to work on (a list or dictionary with too many "
      "entries).";
  const std::pair<CoreError, std::string> cases[] = {
      {about(CoreError::limit_exceeded("tope"), CoreErrorCause::LargeObject, 100'000), too_large},
      // A second PDF of a merge keeps the finding about its object.
      {about(about(CoreError::limit_exceeded("tope"), CoreErrorCause::LargeObject),
             CoreErrorCause::OtherPdf),
       too_large},
      {about(CoreError::parse("roto"), CoreErrorCause::LargeObject),
       "The PDF is damaged or can’t be read."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(engine_error_text(error), text);
}

}  // namespace
}  // namespace zv::tools_panel

namespace zv::files {
namespace {

// Asks the system at run time, so the expectations don't depend on the platform's wording of a
// message.
std::string system_text(int err) {
  return std::error_code(err, std::system_category()).message();
}

// The system's text, isolated in its own direction, after the lead-in.
std::string system_line(int err) {
  // U+2068 opens a directional isolate and U+2069 closes it, so a message in a right-to-left
  // script can't reorder the text around it.
  return "\nSystem message: \u2068" + system_text(err) + "\u2069";
}

TEST(FileFailureText, ReadingNamesTheFileAndSaysWhy) {
  i18n::init_language("en");
  const std::string in_file = "“\u2068a.pdf\u2069”: ";
  // EIO takes the general reading sentence but still carries the system's text.
  const std::pair<int, std::string> cases[] = {
      {EACCES, "You don’t have permission to use this file or folder." + system_line(EACCES)},
      {ENOENT, "The file or folder doesn’t exist (it may have been moved or deleted)." +
                   system_line(ENOENT)},
      // The reader's own findings carry no system text.
      {EISDIR, "This is a folder, not a file."},
      {EINVAL, "This isn’t a regular file (it may be a device or a pipe)."},
      {EIO, "The file couldn’t be read." + system_line(EIO)},
  };
  for (const auto& [err, why] : cases) {
    EXPECT_EQ(read_failure_text("a.pdf", err), in_file + why) << err;
  }
}

TEST(FileFailureText, WritingTellsSystemErrorsFromTheWritersOwn) {
  i18n::init_language("en");
  auto system = [](int err) {
    return storage::IoError{{err, std::system_category()}, system_text(err)};
  };
  // make_error_code gives the generic category, while system() above uses the system category, and
  // that is the difference to test for. The number alone doesn't tell them apart: EIO and
  // errc::io_error share a value but need different sentences. Comparing a code with std::errc
  // doesn't either, since a system EIO also equals errc::io_error. The text given here is for the
  // log and must not appear in the result.
  auto own = [](std::errc code) {
    return storage::IoError{std::make_error_code(code), "un texto para el registro"};
  };
  const std::pair<storage::IoError, std::string> cases[] = {
      {system(ENOSPC), "There isn’t enough space left on the disk." + system_line(ENOSPC)},
      {system(EROFS), "The disk or folder is read-only." + system_line(EROFS)},
      {system(EPERM), "You don’t have permission to use this file or folder." + system_line(EPERM)},
      {system(EIO), "The file couldn’t be written." + system_line(EIO)},
      {own(std::errc::invalid_argument), "The chosen path doesn’t name a file."},
      {own(std::errc::io_error), "The disk accepted no data."},
      {own(std::errc::illegal_byte_sequence), "The file couldn’t be written."},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(write_failure_text(error), text) << error.code.message();
  }
  // Nothing follows a sentence without a system text.
  EXPECT_EQ(with_system_text("Done.", ""), "Done.");
}

}  // namespace
}  // namespace zv::files
