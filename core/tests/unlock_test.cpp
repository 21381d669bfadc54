/*
 * Locks small PDFs built in memory, unlocks them again and checks that the result is unencrypted
 * with the same pages and trailer /ID. Results go through qpdf's checker, pdfinfo and pdftotext as
 * well as the library's own loader, so a fault that writer and loader share can still show.
 * Refusals are compared with the expected error values, so a caller can tell a wrong password from
 * an input that had none.
 */
#include "zvcore/tools/unlock.h"
#include "zvcore/doc.h"

#include <gtest/gtest.h>

#include "zvcore/tools/protect.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::PdfBuilder;

// Gives /ID in printed form so that two files compare as strings; a file that does not load yields
// "unreadable", which fails the comparison without a crash.
std::string trailer_id(const Bytes& pdf) {
  auto doc = doc::load_document(pdf);
  if (!doc) return "unreadable";
  return doc->trailer().getKey("/ID").unparse();
}

// The same number goes to -f and -l, so only that page is read, and the final "-" sends the text
// to standard output.
std::string page_text(const Bytes& pdf, int page) {
  const std::string path = testing::write_temp(pdf);
  const std::string n = std::to_string(page);
  return testing::run_command("pdftotext -f " + n + " -l " + n + " '" + path + "' -").output;
}

TEST(Unlock, UndoesProtectionWithEitherPassword) {
  const Bytes input = PdfBuilder().pages(2).version("1.4").build();
  auto locked = protect::protect(input, "usuario", SecretString("dueño"));
  ASSERT_TRUE(locked) << error::fmt(locked.error());
  auto locked_doc =
      doc::load_document(std::make_shared<const Bytes>(*locked), {.password = "usuario"});
  ASSERT_TRUE(locked_doc);
  // Taken from the locked file, not from input, since unlocking has to carry over the /ID the
  // protected file had.
  const std::string id = locked_doc->trailer().getKey("/ID").unparse();

  for (const char* password : {"usuario", "dueño"}) {
    auto out = unlock::unlock(*locked, password);
    ASSERT_TRUE(out) << password << ": " << error::fmt(out.error());
    auto check = testing::qpdf_check(*out);
    EXPECT_EQ(check.status, 0) << check.output;
    auto info = testing::pdfinfo(*out);
    EXPECT_NE(info.output.find("Encrypted:       no"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Pages:           2"), std::string::npos);
    EXPECT_NE(page_text(*out, 2).find("Page 2"), std::string::npos);
    EXPECT_EQ(trailer_id(*out), id);
    // The save convention: object streams and a cross-reference stream.
    const std::string text(out->begin(), out->end());
    // A search of the raw bytes works because stream dictionaries stay readable even when stream
    // data is compressed.
    EXPECT_NE(text.find("/ObjStm"), std::string::npos);
    EXPECT_NE(text.find("/XRef"), std::string::npos);
    EXPECT_EQ(text.find("/Encrypt"), std::string::npos);
    EXPECT_EQ(text.find("\ntrailer"), std::string::npos);
  }
}

TEST(Unlock, Refusals) {
  const Bytes locked = PdfBuilder().pages(1).encrypt({.user_password = "secret"}).build();
  for (const char* wrong : {"nope", ""}) {
    auto r = unlock::unlock(locked, wrong);
    ASSERT_FALSE(r) << wrong;
    EXPECT_EQ(r.error(), CoreError::wrong_password()) << wrong;
    EXPECT_EQ(error::fmt(r.error()), "contraseña incorrecta");
  }
  for (const char* any : {"", "secret"}) {
    auto r = unlock::unlock(testing::simple_pdf(1), any);
    ASSERT_FALSE(r) << any;
    EXPECT_EQ(
        r.error(),
        about(CoreError::invalid_argument("el PDF de entrada no está protegido con contraseña"),
              CoreErrorCause::NotProtected));
  }
  // There is a PDF header but no object after it, so only the error kind is compared.
  auto garbage = unlock::unlock(testing::to_bytes("%PDF-1.7\nnothing"), "secret");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, CoreErrorKind::Parse);
}

TEST(Unlock, EmptyUserPasswordAndSparseFiles) {
  // Opens with the empty password.
  const Bytes open = PdfBuilder().pages(1).encrypt({.user_password = ""}).build();
  auto out = unlock::unlock(open, "");
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_NE(testing::pdfinfo(*out).output.find("Encrypted:       no"), std::string::npos);

  // Very sparse numbers are made dense on the way.
  const Bytes sparse = testing::append_object(
      PdfBuilder().pages(1).encrypt({.user_password = "secret"}).build(), 5000, "42");
  auto dense = unlock::unlock(sparse, "secret");
  ASSERT_TRUE(dense) << error::fmt(dense.error());
  auto check = testing::qpdf_check(*dense);
  EXPECT_EQ(check.status, 0) << check.output;
  auto doc = doc::load_document(*dense);
  ASSERT_TRUE(doc);
  // The input's numbers reach 5000 with only a few objects in it; a highest number below 100 shows
  // they were not kept.
  EXPECT_LT(doc->highest_object_number(), 100u);
}

}  // namespace
}  // namespace zv
