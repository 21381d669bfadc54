/*
 * Checks the rules behind the certificate-signing view: row subtitles, when signing is allowed,
 * the suggested output name, the identity and result lines, and the error messages. The functions
 * under test take plain values and return text or a yes/no answer, so no window, key or PDF file
 * is needed. Expected texts are English literals, or are looked up with i18n::tr where only the
 * choice of key matters.
 */
#include "zvlogic/view/cert_sign.h"

#include <gtest/gtest.h>

#include "zvlogic/i18n.h"

namespace zv::cert_sign {
namespace {

using Kind = signer::CertSignError::Kind;

// SetUp runs before each test, so the English literals hold whichever test runs first or alone.
class CertSignModel : public ::testing::Test {
 protected:
  void SetUp() override { i18n::init_language("en"); }
};

TEST_F(CertSignModel, RowSubtitlesAndTheSignButton) {
  EXPECT_EQ(row_subtitle(std::nullopt, "certSign.pickPdfSubtitle"), "No PDF chosen");
  EXPECT_EQ(row_subtitle(std::nullopt, "certSign.chooseIdentityNone"), "No certificate chosen");
  // Names as written (markup is the rows' business), invalid UTF-8 replaced.
  EXPECT_EQ(row_subtitle("/d/R&D <b>1 &amp;.pdf", "certSign.pickPdfSubtitle"),
            "R&D <b>1 &amp;.pdf");
  EXPECT_EQ(row_subtitle("/d/a\xfe.p12", "certSign.chooseIdentityNone"), "a\xef\xbf\xbd.p12");
  // A path ending in a slash has an empty last component, and the row shows that empty text. The
  // prompt is kept for no path at all.
  EXPECT_EQ(row_subtitle("/d/", "certSign.pickPdfSubtitle"), "");

  struct Case {
    bool busy, pdf, p12, passphrase, sensitive;
  };
  // Only the first case may sign. Each other case changes one input from it, so a dropped
  // condition fails a case of its own.
  const Case cases[] = {
      {false, true, true, true, true},   {false, true, true, false, false},
      {true, true, true, true, false},   {false, false, true, true, false},
      {false, true, false, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(can_sign(c.busy, c.pdf, c.p12, c.passphrase), c.sensitive)
        << c.busy << c.pdf << c.p12 << c.passphrase;
  }
}

TEST_F(CertSignModel, SuggestedNames) {
  // Only the last extension is dropped before "-signed.pdf" is added, so report.final.pdf keeps
  // "report.final".
  const std::pair<const char*, const char*> cases[] = {
      {"/docs/contract.pdf", "contract-signed.pdf"},
      {"/docs/R&D contract.pdf", "R&D contract-signed.pdf"},
      {"/docs/contract", "contract-signed.pdf"},  // no extension: the whole name
      {"/docs/report.final.pdf", "report.final-signed.pdf"},
      {"/docs/", "-signed.pdf"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(suggested_signed_name(path), name) << path;
}

TEST_F(CertSignModel, IdentityAndResultText) {
  EXPECT_EQ(identity_label("Ada", "Test CA"), "Ada (issued by Test CA)");
  EXPECT_EQ(identity_label("", "Test CA"), "Unknown holder (issued by Test CA)");
  EXPECT_EQ(identity_label("Ada", ""), "Ada");
  EXPECT_EQ(identity_label("", ""), "Unknown holder");
  // The comparison is strict: a certificate ending at 1000 still counts as valid at 1000.
  EXPECT_TRUE(expired(999, 1000));
  EXPECT_FALSE(expired(1000, 1000));
  EXPECT_EQ(result_text("a-signed.pdf", "Ada (issued by Test CA)", false),
            "Signed PDF saved as “a-signed.pdf”.\nSigned with Ada (issued by Test CA)");
  EXPECT_EQ(result_text("a-signed.pdf", "Ada", true),
            "Signed PDF saved as “a-signed.pdf”.\nSigned with Ada\n" +
                std::string(i18n::tr("certSign.expiredWarning")));
}

TEST_F(CertSignModel, ErrorTexts) {
  const std::pair<Kind, const char*> cases[] = {
      {Kind::BadPassphrase, "certSign.error.badPassphrase"},
      {Kind::NoIdentityInFile, "certSign.error.noIdentityInFile"},
      {Kind::UnsupportedKeyType, "certSign.error.unsupportedKeyType"},
      {Kind::KeyTooLarge, "certSign.error.keyTooLarge"},
      {Kind::ImportFailed, "certSign.error.importFailed"},
      {Kind::SignatureMismatch, "certSign.error.signatureMismatch"},
  };
  for (const auto& [kind, key] : cases) {
    // The message paired with the kind must not reach the result.
    EXPECT_EQ(signing_error_message({kind, "ignored"}), i18n::tr(key)) << key;
  }
  // The program's own words stay out of the window.
  EXPECT_EQ(signing_error_message({Kind::Message, "PDF cifrado: x"}),
            i18n::tr("certSign.error.unknown"));
}

}  // namespace
}  // namespace zv::cert_sign
