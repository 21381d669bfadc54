/*
 * Cuts text at white space by code point, so multibyte characters stay whole and no empty pieces
 * appear.
 */
#include "zvcore/doc/tokens.h"

#include "zvcore/utf8.h"

namespace zv::doc {

std::vector<std::string> split_tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char32_t c : utf8::decode(text)) {
    if (utf8::is_white_space(c)) {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has unspecified contents, hence the clear.
      current.clear();
    } else {
      utf8::append(current, c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace zv::doc
