// UTF-8 decoding and encoding used wherever the library handles text.
#pragma once

#include <string>
#include <string_view>

namespace zv::utf8 {

// Code points of text; every maximal invalid subsequence becomes U+FFFD.
std::u32string decode(std::string_view text);
// Appends one code point; surrogates and values past U+10FFFF become U+FFFD.
void append(std::string& out, char32_t cp);
std::string encode(std::u32string_view text);
bool is_valid(std::string_view text);
// Unicode's White_Space property.
bool is_white_space(char32_t c);

}  // namespace zv::utf8
