// What the read-only runs read: protected bytes decrypted with the tab's
// password (or the empty one of a file protected only by an owner
// password), and a file whose trailer was cut off given one that names its
// catalog. Outputs are checked with qpdf and poppler.
#include "zvlogic/tools/reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvcore/doc.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::tools {
namespace {

using testing::Encryption;
using testing::PdfBuilder;

Bytes plain() {
  return PdfBuilder().pages(2).build();
}
Bytes locked(std::string user, int revision = 6, bool streams = false) {
  return PdfBuilder()
      .pages(2)
      .object_streams(streams)
      .encrypt(Encryption{
          .user_password = std::move(user), .owner_password = "owner", .revision = revision})
      .build();
}

std::string text_of(const Bytes& pdf) {
  return testing::pdftotext(pdf).output;
}

TEST(Reading, ProtectedBytesAreDecryptedWithTheTabsPassword) {
  struct Case {
    const char* what;
    Bytes pdf;
    const char* password;
    bool decrypted;
  };
  const std::vector<Case> cases = {
      {"not protected", plain(), "", false},
      {"not protected, a password given", plain(), "pw", false},
      {"AES-256, its password", locked("pw"), "pw", true},
      {"AES-256, a wrong password", locked("pw"), "nope", false},
      {"AES-256, no password", locked("pw"), "", false},
      {"owner password only, the empty one", locked(""), "", true},
      {"owner password only, its owner password", locked(""), "owner", true},
      {"AES-128 in a cross-reference stream", locked("pw", 4, true), "pw", true},
  };
  const std::string expected = text_of(plain());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Bytes> copy = decrypted_copy(c.pdf, SecretString(c.password));
    ASSERT_EQ(copy.has_value(), c.decrypted);
    if (!copy) continue;
    // The copy opens without a password, the core sees it unprotected, and
    // its text is the document's.
    EXPECT_EQ(testing::qpdf_check(*copy).status, 0) << testing::qpdf_check(*copy).output;
    EXPECT_TRUE(doc::load_unencrypted(*copy).has_value());
    EXPECT_EQ(text_of(*copy), expected);
  }
}

TEST(Reading, OnlyBytesNamingAnEncryptEntryMayBeProtected) {
  EXPECT_FALSE(may_be_protected(plain()));
  EXPECT_FALSE(may_be_protected(Bytes{}));
  EXPECT_TRUE(may_be_protected(locked("pw")));
  EXPECT_TRUE(may_be_protected(locked("")));
  EXPECT_TRUE(may_be_protected(locked("pw", 4, true)));
  // The word alone makes a file worth opening, nothing more.
  const Bytes mentions = testing::raw_pages({testing::RawPage("% /Encrypt\n")}).build();
  EXPECT_TRUE(may_be_protected(mentions));
  EXPECT_FALSE(decrypted_copy(mentions, SecretString()).has_value());
}

// A file the viewer opens whose trailer is gone or cut: with the found
// trailer the core reads every page and its text.
TEST(Reading, ATrailerIsFoundForAFileThatLostItsOwn) {
  const Bytes whole = plain();
  const std::string expected = text_of(whole);
  ASSERT_FALSE(doc::load_document(testing::truncated(whole, whole.size() - 40)).has_value());

  auto raw_with_catalog = [](const std::string& catalog) {
    testing::RawPdf raw =
        testing::raw_pages({testing::RawPage("BT /F1 12 Tf 72 700 Td (Hi) Tj ET")});
    raw.object(1, catalog);
    return raw.build();
  };
  struct Case {
    const char* what;
    Bytes pdf;
  };
  const std::vector<Case> cases = {
      {"the trailer cut in the middle", testing::truncated(whole, whole.size() - 40)},
      {"no trailer nor table left",
       [&] {
         const std::string text(whole.begin(), whole.end());
         return Bytes(whole.begin(), whole.begin() + static_cast<long>(text.rfind("\nxref")));
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Bytes> found = with_found_trailer(c.pdf);
    ASSERT_TRUE(found.has_value());
    auto loaded = doc::load_document(*found);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_EQ(doc::page_map(*loaded).size(), 2U);
    EXPECT_EQ(text_of(*found), expected);
  }

  // Catalogs written tightly, or with other keys first, are found; a later
  // catalog wins over an earlier one (an update replaced it).
  for (const char* catalog :
       {"<</Type/Catalog/Pages 2 0 R>>", "<< /Pages 2 0 R\n/Type\n/Catalog >>"}) {
    SCOPED_TRACE(catalog);
    Bytes cut = raw_with_catalog(catalog);
    cut = testing::truncated(cut, cut.size() - 30);
    const std::optional<Bytes> found = with_found_trailer(cut);
    ASSERT_TRUE(found.has_value());
    const std::string tail(found->end() - 40, found->end());
    EXPECT_NE(tail.find("/Root 1 0 R"), std::string::npos) << tail;
  }
  const std::string updated = "\n7 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  Bytes twice = raw_with_catalog("<< /Type /Catalog /Pages 2 0 R >>");
  twice.insert(twice.end(), updated.begin(), updated.end());
  const std::optional<Bytes> later = with_found_trailer(twice);
  ASSERT_TRUE(later.has_value());
  EXPECT_NE(std::string(later->end() - 30, later->end()).find("/Root 7 0 R"), std::string::npos);

  // No catalog, a "/Catalog" that is not the value of /Type, or one outside
  // any object: nothing to offer.
  for (const char* catalog : {"<< /Pages 2 0 R >>", "<< /Kind /Catalog /Pages 2 0 R >>",
                              "<< /Type /Catalogue /Pages 2 0 R >>"}) {
    SCOPED_TRACE(catalog);
    EXPECT_FALSE(with_found_trailer(raw_with_catalog(catalog)).has_value());
  }
  const std::string loose = "endobj\n<< /Type /Catalog >>\n";
  EXPECT_FALSE(with_found_trailer(Bytes(loose.begin(), loose.end())).has_value());
}

}  // namespace
}  // namespace zv::tools
