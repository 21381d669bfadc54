/*
 * Checks the text helpers against tables of input and expected output: slugs, accent folding and
 * trimming of Unicode white space. The inputs are UTF-8 and may hold broken sequences, which
 * trimming must get through. A failing row prints its input, so rows need no label.
 */
#include "zvlogic/text.h"

#include <gtest/gtest.h>

namespace zv::text {
namespace {

TEST(TextSlug, AsciiWordsJoinedByDashes) {
  // A run of other characters becomes one dash, and none stays at the ends. "İ" lower-cases to i
  // plus a combining dot, and that dot becomes the dash in "i-stanbul".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Informe Año 2024!", "informe-ano-2024"},
      {"--Hola--", "hola"},
      {"日本語", ""},
      {"İstanbul", "i-stanbul"},
      {"a  \t b__c", "a-b-c"},
      {"Straße", "stra-e"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(slug(in), out) << in;
}

TEST(TextFold, LowerCasesAndStripsListedAccents) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ÉLAN Łódź", "elan lodz"},
      {"Straße", "straße"},
      {"ÀÁÂÃÄÅĄ çć ÈÉÊËĘ ìíîïı ÑŃ òóôõöø ùúûü Ğ Ł ŚŞ ŹŻ",
       "aaaaaaa cc eeeee iiiii nn oooooo uuuu g l ss zz"},
      {"ý ÿ œ æ č ř š ž ő ű", "ý ÿ œ æ č ř š ž ő ű"},
      {"ΑΒΓ Жук 日本", "αβγ жук 日本"},
      {"İ", "i\u0307"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(fold_ascii(in), out) << in;
  EXPECT_EQ(fold_char(U'ı'), U'i');
  EXPECT_EQ(fold_char(U'ß'), U'ß');
  EXPECT_EQ(fold_char(U'É'), U'É');  // the table alone is lower case only
}

TEST(TextTrim, UnicodeWhiteSpace) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00a0', U'\u2003',
                     U'\u2028', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'\u200b', U'\ufeff', U'\0', U'\u00ad'}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  // U+2003 also starts with the byte E2, so a lone E2 must not pass for white space.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  a b  ", "a b"},         {"\u00a0\u3000x\u2003", "x"}, {" \t\n ", ""}, {"", ""},
      {"\xff \xe2", "\xff \xe2"},  // invalid bytes count as text
      {"\xe2 x ", "\xe2 x"},       // a lead byte without its tail
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
  // Only the end is cut; the leading space stays.
  EXPECT_EQ(trim_end(" a \r\n"), " a");
  EXPECT_EQ(trim_end("225 OK\u00a0\r\n"), "225 OK");
  // The same bounds, with invalid bytes re-encoded.
  EXPECT_EQ(trim_white_space(" \xff x\xe2 \u3000"), "\ufffd x\ufffd");
  EXPECT_EQ(trim_white_space("\u00a0 \t"), "");
}

}  // namespace
}  // namespace zv::text
