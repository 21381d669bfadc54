// The PDF text strings and dates written into annotations and form fields.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "zvcore/annotate.h"

namespace zv::annotate {

// Printable ASCII, tab, line feed and carriage return mean the same in a PDF text string as in
// UTF-8, so such text is stored unchanged. One byte outside that set sends the whole text through
// text_string_bytes.
QPDFObjectHandle text_string_object(std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 32 && c <= 126) || c == '\t' || c == '\n' || c == '\r';
  });
  // The writer prints a string with bytes outside that set in hexadecimal.
  if (plain) return QPDFObjectHandle::newString(std::string(text));
  return QPDFObjectHandle::newString(doc::text_string_bytes(text));
}

// A value that is not a string, or one whose decoding throws, gives nothing instead of an error.
std::optional<std::string> string_object_text(QPDFObjectHandle obj) {
  try {
    if (!obj.isString()) return std::nullopt;
    return doc::decode_text_string(obj.getStringValue());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QPDFObjectHandle pdf_date_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // A clock set before 1970 gives D:19700101000000Z.
  if (seconds < 0) seconds = 0;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // Fills the local utc, not a shared buffer, and gives UTC, as the final Z states.
  gmtime_r(&t, &utc);
  char buf[96];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return QPDFObjectHandle::newString(buf);
}

}  // namespace zv::annotate
