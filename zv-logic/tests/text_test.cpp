#include "zvlogic/text.h"

#include <gtest/gtest.h>

namespace zv::text {
namespace {

TEST(TextSlug, AsciiWordsJoinedByDashes) {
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

}  // namespace
}  // namespace zv::text
