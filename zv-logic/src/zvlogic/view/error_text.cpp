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
    case CoreErrorKind::Parse:
    case CoreErrorKind::LimitExceeded:
      break;
  }
  return i18n::tr("engine.error.parse");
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
      return {};
  }
}

}  // namespace

std::string with_system_text(std::string_view sentence, std::string_view system_text) {
  std::string out(sentence);
  if (system_text.empty()) return out;
  out += '\n';
  out += i18n::fill_placeholders(i18n::tr("common.systemMessage"), {i18n::isolate(system_text)});
  return out;
}

std::string read_failure_text(std::string_view file_name, int err) {
  std::string_view sentence;
  bool from_system = true;
  if (err == EISDIR) {
    sentence = i18n::tr("file.error.isFolder");
    from_system = false;
  } else if (err == EINVAL) {
    sentence = i18n::tr("file.error.notRegular");
    from_system = false;
  } else {
    sentence = shared_kind(err);
    if (sentence.empty()) sentence = i18n::tr("file.error.read");
  }
  const std::string named =
      i18n::fill_placeholders(i18n::tr("file.error.inFile"), {i18n::isolate(file_name), sentence});
  return with_system_text(named, from_system ? system_text(err) : std::string());
}

std::string write_failure_text(const storage::IoError& error) {
  if (error.code.category() == std::system_category()) {
    std::string_view sentence = shared_kind(error.code.value());
    if (sentence.empty()) sentence = i18n::tr("file.error.write");
    return with_system_text(sentence, error.message);
  }
  if (error.code == std::errc::invalid_argument) return std::string(i18n::tr("file.error.noName"));
  if (error.code == std::errc::io_error) return std::string(i18n::tr("file.error.nothingWritten"));
  return std::string(i18n::tr("file.error.write"));
}

}  // namespace zv::files
