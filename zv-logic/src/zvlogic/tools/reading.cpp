#include "zvlogic/tools/reading.h"

#include <string>
#include <string_view>

#include "zvcore/tools/unlock.h"

namespace zv::tools {
namespace {

std::string_view as_text(std::span<const std::uint8_t> pdf) {
  return {reinterpret_cast<const char*>(pdf.data()), pdf.size()};
}

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Ends a name or keyword: white space, a delimiter, or the end of the bytes.
bool ends_token(std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;
  const char c = text[at];
  return is_space(c) || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos;
}

// The number that ends just before `end` (white space skipped first); gives
// where it starts, or npos.
std::size_t number_before(std::string_view text, std::size_t end) {
  while (end > 0 && is_space(text[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && is_digit(text[start - 1])) --start;
  return start < end ? start : std::string_view::npos;
}

// "N G" of the object whose body holds `at`: the last "obj" keyword before
// it, with no "endobj" between them.
std::optional<std::string> object_around(std::string_view text, std::size_t at) {
  const std::string_view before = text.substr(0, at);
  std::size_t obj = before.rfind("obj");
  while (obj != std::string_view::npos) {
    const bool ends = obj >= 3 && before.substr(obj - 3, 3) == "end";
    if (ends) return std::nullopt;
    if (obj > 0 && is_space(before[obj - 1]) && ends_token(text, obj + 3)) break;
    obj = obj > 0 ? before.rfind("obj", obj - 1) : std::string_view::npos;
  }
  if (obj == std::string_view::npos) return std::nullopt;
  const std::size_t generation = number_before(text, obj);
  if (generation == std::string_view::npos || generation == 0) return std::nullopt;
  if (!is_space(text[generation - 1])) return std::nullopt;
  const std::size_t number = number_before(text, generation);
  if (number == std::string_view::npos) return std::nullopt;
  if (number > 0 && !is_space(text[number - 1])) return std::nullopt;
  std::string gen(text.substr(generation, obj - generation));
  while (!gen.empty() && is_space(gen.back())) gen.pop_back();
  std::string num(text.substr(number, generation - number));
  while (!num.empty() && is_space(num.back())) num.pop_back();
  return num + " " + gen;
}

}  // namespace

bool may_be_protected(std::span<const std::uint8_t> pdf) {
  return as_text(pdf).find("/Encrypt") != std::string_view::npos;
}

std::optional<Bytes> decrypted_copy(std::span<const std::uint8_t> pdf,
                                    const SecretString& password) {
  if (!may_be_protected(pdf)) return std::nullopt;
  Result<Bytes> plain = unlock::unlock(pdf, password);
  if (!plain) return std::nullopt;
  return std::move(*plain);
}

std::optional<Bytes> with_found_trailer(std::span<const std::uint8_t> pdf) {
  const std::string_view text = as_text(pdf);
  std::optional<std::string> root;
  for (std::size_t at = text.find("/Catalog"); at != std::string_view::npos;
       at = text.find("/Catalog", at + 1)) {
    if (!ends_token(text, at + 8)) continue;
    // The name must be the value of /Type.
    std::size_t key = at;
    while (key > 0 && is_space(text[key - 1])) --key;
    if (key < 5 || text.substr(key - 5, 5) != "/Type") continue;
    if (auto found = object_around(text, key - 5)) root = std::move(found);
  }
  if (!root) return std::nullopt;
  const std::string trailer = "\ntrailer\n<< /Root " + *root + " R >>\n";
  Bytes out(pdf.begin(), pdf.end());
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

}  // namespace zv::tools
