/*
 * Checks that the brand record is read strictly where it matters and loosely elsewhere. Parsing
 * takes five texts out of a JSON document, ignores members it does not know, and refuses the
 * document when a needed one is missing, repeated or of the wrong type. The embedded record goes
 * through a shared loader, and one more helper shortens the privacy address for display.
 */
#include "zvlogic/brand.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::brand {
namespace {

// The "extra" member holds decoys: a numeric "displayName" and two "legalUrls" at a deeper level.
// A parser that matched names at any depth would fail on them or see duplicates.
constexpr std::string_view kValid = R"({
  "displayName": "Zorvia",
  "extra": {"displayName": 5, "nested": [{"legalUrls": 1}, {"legalUrls": 2}]},
  "legalUrls": {"privacyPolicy": "https://example.test/privacy",
                "termsOfService": "https://example.test/terms",
                "support": "https://example.test/support", "other": null},
  "identity": {"windows": {"publisherDisplayName": "Maker", "x": 1}, "mac": {}}
})";

TEST(BrandRecord, ReadsTheFiveMembersAndSkipsTheRest) {
  auto brand = parse(kValid);
  ASSERT_TRUE(brand) << brand.error();
  EXPECT_EQ(brand->display_name, "Zorvia");
  EXPECT_EQ(brand->privacy_policy, "https://example.test/privacy");
  EXPECT_EQ(brand->terms_of_service, "https://example.test/terms");
  EXPECT_EQ(brand->support, "https://example.test/support");
  EXPECT_EQ(brand->publisher_display_name, "Maker");
}

// In order: no JSON, a wrong top-level type, a missing name, a numeric name, a repeated name, a
// repeated nested member, and a text where an object belongs.
TEST(BrandRecord, RefusesBrokenDocuments) {
  const std::string_view broken[] = {
      "not json",
      "[]",
      R"({"legalUrls": {"privacyPolicy": "a", "termsOfService": "b", "support": "c"},
          "identity": {"windows": {"publisherDisplayName": "M"}}})",
      R"({"displayName": 3, "legalUrls": {"privacyPolicy": "a", "termsOfService": "b",
          "support": "c"}, "identity": {"windows": {"publisherDisplayName": "M"}}})",
      R"({"displayName": "A", "displayName": "B", "legalUrls": {"privacyPolicy": "a",
          "termsOfService": "b", "support": "c"},
          "identity": {"windows": {"publisherDisplayName": "M"}}})",
      R"({"displayName": "A", "legalUrls": {"privacyPolicy": "a", "termsOfService": "b",
          "support": "c", "support": "d"}, "identity": {"windows": {"publisherDisplayName": "M"}}})",
      R"({"displayName": "A", "legalUrls": "x", "identity": {"windows": {}}})",
  };
  for (auto text : broken) EXPECT_FALSE(parse(text)) << text;
}

TEST(BrandRecord, EmbeddedRecordIsValidAndShared) {
  const Brand& brand = load();
  // Equal addresses show that repeated calls return one shared object.
  EXPECT_EQ(&brand, &load());
  EXPECT_FALSE(brand.display_name.empty());
  EXPECT_TRUE(brand.privacy_policy.ends_with("/privacy"));
  EXPECT_TRUE(brand.terms_of_service.ends_with("/terms"));
  EXPECT_TRUE(brand.support.ends_with("/support"));
  EXPECT_FALSE(brand.publisher_display_name.empty());
}

// The cut falls at the first slash after the scheme, so a port such as ":8443" stays. Without a
// scheme the first slash ends the text.
TEST(BrandRecord, DisplayUrlKeepsSchemeAndHost) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://example.test/privacy", "https://example.test"},
      {"https://example.test", "https://example.test"},
      {"https://example.test:8443/a/b", "https://example.test:8443"},
      {"example.test/privacy", "example.test"},
      {"example", "example"},
  };
  for (const auto& [url, shown] : cases) {
    Brand b;
    b.privacy_policy = url;
    EXPECT_EQ(display_url(b), shown) << url;
  }
}

}  // namespace
}  // namespace zv::brand
