/*
 * Carries a document's /ID over into a newly saved file. read() takes the two strings from a
 * trailer, and restore() writes them over the pair in the saved bytes. It follows the last
 * startxref to the final section, checks the pair found there and only then changes the buffer, so
 * a failure leaves the bytes as they were.
 */
#include "zvcore/assembly/file_id.h"

#include <cctype>
#include <string_view>

namespace zv::file_id {
namespace {

constexpr std::string_view kFailure = "no se pudo conservar el /ID del documento";

// Length of the run of hex digits at pos, 0 at the end of the text.
std::size_t hex_run(std::string_view text, std::size_t pos) {
  std::size_t n = 0;
  while (pos + n < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos + n]))) ++n;
  return n;
}

}  // namespace

std::optional<FileId> read(QPDFObjectHandle trailer) {
  try {
    auto id = trailer.getKey("/ID");
    if (!id.isArray() || id.getArrayNItems() != 2) return std::nullopt;
    auto a = id.getArrayItem(0);
    auto b = id.getArrayItem(1);
    if (!a.isString() || !b.isString()) return std::nullopt;
    return FileId{a.getStringValue(), b.getStringValue()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Status restore(Bytes& saved, const FileId& id) {
  const std::string_view text(reinterpret_cast<const char*>(saved.data()), saved.size());
  const auto startxref = text.rfind("startxref");
  if (startxref == std::string_view::npos) return fail(CoreError::write(std::string(kFailure)));
  std::size_t pos = startxref + 9;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  std::size_t offset = 0;
  std::size_t n = 0;
  // At most 18 digits are read, which cannot overflow a 64-bit offset.
  while (pos + n < text.size() && n < 18 &&
         std::isdigit(static_cast<unsigned char>(text[pos + n]))) {
    offset = offset * 10 + static_cast<std::size_t>(text[pos + n] - '0');
    ++n;
  }
  // The section has to start before the keyword that points to it.
  if (n == 0 || offset >= startxref) return fail(CoreError::write(std::string(kFailure)));

  // qpdf writes the pair as /ID [<hex><hex>] in the final section.
  const auto key = text.find("/ID [<", offset);
  if (key == std::string_view::npos || key > startxref) {
    return fail(CoreError::write(std::string(kFailure)));
  }
  const std::size_t open = key + 4;  // at '['
  std::size_t p = open + 1;
  for (int i = 0; i < 2; ++i) {
    if (p >= text.size() || text[p] != '<') return fail(CoreError::write(std::string(kFailure)));
    // Steps over '<' and the digits: for <0a1b> p moves by 5, on to '>'.
    p += 1 + hex_run(text, p + 1);
    if (p >= text.size() || text[p] != '>') return fail(CoreError::write(std::string(kFailure)));
    ++p;
  }
  if (p >= text.size() || text[p] != ']') return fail(CoreError::write(std::string(kFailure)));

  std::string replacement = "[";
  doc::append_hex_string(replacement, id.first);
  doc::append_hex_string(replacement, id.second);
  replacement += "]";
  // text views this buffer and must not be used from here on. The new pair may differ in length,
  // but the startxref offset stays right because the section starts before the pair.
  saved.erase(saved.begin() + static_cast<std::ptrdiff_t>(open),
              saved.begin() + static_cast<std::ptrdiff_t>(p + 1));
  saved.insert(saved.begin() + static_cast<std::ptrdiff_t>(open), replacement.begin(),
               replacement.end());
  return {};
}

}  // namespace zv::file_id
