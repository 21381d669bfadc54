// Text helpers for file-name suffixes and accent-insensitive search.
#pragma once

#include <string>
#include <string_view>

namespace zv::text {

// Lower-case ASCII letters and digits joined by single "-":
// "Informe Año 2024!" → "informe-ano-2024".
std::string slug(std::string_view text);
// Full Unicode lower-casing, then fold_char on every character.
std::string fold_ascii(std::string_view text);
// Folds the common Latin accented lower-case letters to their base letter.
char32_t fold_char(char32_t c);
// Unicode White_Space.
bool is_white_space(char32_t c);
// Without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);
// trim, with invalid UTF-8 re-encoded as U+FFFD.
std::string trim_white_space(std::string_view text);

}  // namespace zv::text
