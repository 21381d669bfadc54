/*
 * Chooses the sentence for a failure and adds the system's text where there is one. Core errors
 * are matched by cause first and fall back to a sentence for their kind. File errors go through a
 * table of errno values shared by reading and writing; where it has no entry, each side puts in
 * its own general sentence. The errno or error code therefore has to arrive unchanged, as both the
 * sentence and the system's text are derived from it.
 */
#include "zvlogic/view/error_text.h"

#include <cerrno>
#include <system_error>

#include "zvlogic/i18n.h"

namespace zv::tools_panel {

std::string_view engine_error_text(CoreErrorKind kind) {
  switch (kind) {
    case CoreErrorKind::InvalidArgument:
      return i18n::tr("engine.error.invalidArgument");
    case CoreErrorKind::Write:
      return i18n::tr("engine.error.write");
    case CoreErrorKind::Encrypted:
      return i18n::tr("password.message");
    case CoreErrorKind::WrongPassword:
      return i18n::tr("password.wrong");
    // Parse and LimitExceeded share the general sentence at the end, which also serves a value
    // outside the enum.
    case CoreErrorKind::Parse:
    case CoreErrorKind::LimitExceeded:
      break;
  }
  return i18n::tr("engine.error.parse");
}

std::string engine_error_text(const CoreError& error) {
  const CoreErrorKind kind = error.kind;
  const bool protectedness =
      kind == CoreErrorKind::Encrypted || kind == CoreErrorKind::WrongPassword;
  // A case that breaks out has nothing more precise to say and leaves the choice to the kind's
  // sentence after the switch.
  switch (error.cause) {
    case CoreErrorCause::Image:
      // The sentence counts in millions: a limit of 50,000,000 is shown as 50. A limit below one
      // million would be shown as 0, so it gets the unreadable-image sentence below instead.
      if (kind == CoreErrorKind::LimitExceeded && error.limit >= 1'000'000) {
        return i18n::counted("image.error.tooLarge", error.limit / 1'000'000);
      }
      if (kind == CoreErrorKind::Write) return std::string(i18n::tr("image.error.write"));
      // Password failures are let through to the kind's sentence, which speaks of the password
      // rather than of a broken image.
      if (!protectedness) return std::string(i18n::tr("image.error.unreadable"));
      break;
    case CoreErrorCause::LargeObject:
      if (kind == CoreErrorKind::LimitExceeded) {
        return std::string(i18n::tr("engine.error.objectTooLarge"));
      }
      break;
    case CoreErrorCause::NotProtected:
      return std::string(i18n::tr("unlock.error.notProtected"));
    case CoreErrorCause::OtherPdf:
      // Nowhere to type its password: the file has to be unlocked first.
      if (protectedness) return std::string(i18n::tr("engine.error.protectedFile"));
      break;
    case CoreErrorCause::AttachmentTree:
      return i18n::counted("attachments.error.treeTooLarge", error.limit);
    case CoreErrorCause::None:
      break;
  }
  return std::string(engine_error_text(kind));
}

}  // namespace zv::tools_panel

namespace zv::files {
namespace {

std::string system_text(int err) {
  return std::error_code(err, std::system_category()).message();
}

// The sentence for an errno that reading and writing share; none for the
// others.
std::string_view shared_kind(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return i18n::tr("file.error.permission");
    case ENOENT:
    case ENOTDIR:
      return i18n::tr("file.error.notFound");
    case ENOSPC:
    case EDQUOT:
      return i18n::tr("file.error.noSpace");
    case EROFS:
      return i18n::tr("file.error.readOnly");
    case ENOMEM:
      return i18n::tr("job.error.noMemory");
    default:
      // The empty view tells the caller to use its own general sentence; the system's text is
      // still added there.
      return {};
  }
}

}  // namespace

// The parameter hides the function system_text in here, so the callers obtain the text and pass it
// in.
std::string with_system_text(std::string_view sentence, std::string_view system_text) {
  std::string out(sentence);
  if (system_text.empty()) return out;
  out += '\n';
  out += i18n::fill_placeholders(i18n::tr("common.systemMessage"), {i18n::isolate(system_text)});
  return out;
}

std::string read_failure_reason(int err) {
  // These three are answered before the shared table and return at once, which keeps the system's
  // text off them.
  if (err == EISDIR) return std::string(i18n::tr("file.error.isFolder"));
  if (err == EINVAL) return std::string(i18n::tr("file.error.notRegular"));
  if (err == EFBIG) return std::string(i18n::tr("cli.error.tooLarge"));
  std::string_view sentence = shared_kind(err);
  // EIO, for example, is not in the table: it gives the general reading sentence, then the
  // system's description on the next line.
  if (sentence.empty()) sentence = i18n::tr("file.error.read");
  return with_system_text(sentence, system_text(err));
}

std::string in_file(std::string_view file_name, std::string_view reason) {
  return i18n::fill_placeholders(i18n::tr("file.error.inFile"), {i18n::isolate(file_name), reason});
}

std::string read_failure_text(std::string_view file_name, int err) {
  return in_file(file_name, read_failure_reason(err));
}

std::string write_failure_text(const storage::IoError& error) {
  // The category is checked before the value, because the table is meant for errno numbers and the
  // same number in another category may mean something else.
  if (error.code.category() == std::system_category()) {
    std::string_view sentence = shared_kind(error.code.value());
    if (sentence.empty()) sentence = i18n::tr("file.error.write");
    // The system's own words, without the writer's additions.
    return with_system_text(sentence, error.code.message());
  }
  // System errors have already returned, so the codes compared from here on come from other
  // categories.
  if (error.code == std::errc::invalid_argument) return std::string(i18n::tr("file.error.noName"));
  if (error.code == std::errc::io_error) return std::string(i18n::tr("file.error.nothingWritten"));
  return std::string(i18n::tr("file.error.write"));
}

}  // namespace zv::files
