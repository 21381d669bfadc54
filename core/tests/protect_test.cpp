/*
 * Encrypts small PDFs with protect::protect and examines the result with the qpdf library, the
 * qpdf and pdfinfo commands, and searches of the raw bytes. The tests cover the encryption
 * settings, owner and user passwords, refused inputs, the file identifier, the header version and
 * a failing random source. The last test swaps the process-wide random source, so it has to put
 * the normal one back before anything else asks for random bytes.
 */
#include "zvcore/tools/protect.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <atomic>

#include "zvcore/os_random.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::PdfBuilder;
using testing::RawPdf;

constexpr std::string_view kAlreadyProtected = "el PDF de entrada ya está protegido con contraseña";

// Opens protected bytes with the library itself.
struct Opened {
  // Held by pointer so that an Opened can be returned by value while the QPDF object stays where
  // it is.
  std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();
  bool owner = false;
  bool user = false;
};
// The QPDF object reads from the caller's buffer without copying it, so bytes must outlive the
// returned Opened. A password that matches neither role makes processMemoryFile throw, which fails
// the test; the flags tell which role matched.
Opened open_with(const Bytes& bytes, const std::string& password) {
  Opened o;
  o.pdf->setSuppressWarnings(true);
  o.pdf->processMemoryFile("protected", reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                           password.c_str());
  o.owner = o.pdf->ownerPasswordMatched();
  o.user = o.pdf->userPasswordMatched();
  return o;
}

std::string hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up positive, so the shift gives a valid digit index:
  // 0xC5 becomes "C5".
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

// Returns both strings of the trailer's /ID in upper-case hex with a space between them. The
// trailer must hold an array of two strings.
std::string id_of(const Bytes& bytes, const std::string& password) {
  auto o = open_with(bytes, password);
  auto id = o.pdf->getTrailer().getKey("/ID");
  return hex(id.getArrayItem(0).getStringValue()) + " " + hex(id.getArrayItem(1).getStringValue());
}

TEST(Protect, AesRevision6WithEveryPermission) {
  // The input uses object streams on purpose, because the checks below expect an output without
  // them.
  const Bytes input = PdfBuilder().pages(3).object_streams().info("Title", "Año").build();
  auto out = protect::protect(input, "usuario", SecretString("dueño"));
  ASSERT_TRUE(out) << error::fmt(out.error());

  auto check = testing::qpdf_check(*out, "usuario");
  EXPECT_EQ(check.status, 0) << check.output;
  auto enc = testing::run_command("qpdf --show-encryption --password=dueño '" +
                                  testing::write_temp(*out) + "'");
  EXPECT_NE(enc.output.find("R = 6"), std::string::npos) << enc.output;
  // -4 has every permission bit set except the lowest two, which the PDF format reserves as zero.
  EXPECT_NE(enc.output.find("P = -4"), std::string::npos) << enc.output;
  EXPECT_NE(enc.output.find("stream encryption method: AESv3"), std::string::npos);
  EXPECT_NE(enc.output.find("Supplied password is owner password"), std::string::npos);
  auto info = testing::pdfinfo(*out, "-upw usuario");
  EXPECT_NE(info.output.find("algorithm:AES-256"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("print:yes copy:yes change:yes addNotes:yes"), std::string::npos);
  EXPECT_NE(info.output.find("Pages:           3"), std::string::npos);
  // No password, no content.
  EXPECT_NE(testing::pdfinfo(*out).status, 0);

  // The plain form: a classic table, no object or cross-reference streams.
  const std::string text(out->begin(), out->end());
  // Encryption covers strings and streams but leaves names and table keywords readable, so the raw
  // bytes can be searched without a password.
  EXPECT_NE(text.find("\nxref\n"), std::string::npos);
  EXPECT_NE(text.find("\ntrailer"), std::string::npos);
  EXPECT_EQ(text.find("/ObjStm"), std::string::npos);
  EXPECT_EQ(text.find("/XRef"), std::string::npos);
  // The encryption dictionary carries the key lengths and the auth event.
  EXPECT_NE(text.find("/StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >>"),
            std::string::npos);
  // The same key size in two units: 32 bytes in the crypt filter above, 256 bits here.
  EXPECT_NE(text.find("/Length 256"), std::string::npos);
}

TEST(Protect, OwnerPasswordDefaultsToTheUserPassword) {
  const Bytes input = testing::simple_pdf(1);
  // For both values the user password must open the file with owner rights.
  for (const auto& owner : {std::optional<SecretString>(), std::optional<SecretString>("")}) {
    auto out = protect::protect(input, "solo", owner);
    ASSERT_TRUE(out) << error::fmt(out.error());
    auto o = open_with(*out, "solo");
    EXPECT_TRUE(o.owner);
  }
  auto distinct = protect::protect(input, "solo", SecretString("otra"));
  ASSERT_TRUE(distinct);
  // "solo" still opens the file, since open_with would throw otherwise, but it no longer matches
  // as owner.
  EXPECT_FALSE(open_with(*distinct, "solo").owner);
  EXPECT_TRUE(open_with(*distinct, "otra").owner);
}

TEST(Protect, RefusesBeforeWriting) {
  // An empty user password is refused before the input is even read.
  auto empty = protect::protect(testing::to_bytes("not a pdf"), "", SecretString("owner"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), CoreError::invalid_argument("user_password no puede estar vacía"));

  auto garbage = protect::protect(testing::to_bytes("not a pdf"), "x");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, CoreErrorKind::Parse);

  // Already protected: with a password needed to open, and with an empty one.
  for (const char* user : {"secret", ""}) {
    const Bytes locked = PdfBuilder().pages(1).encrypt({.user_password = user}).build();
    // Only the new password is passed, so the file locked with "secret" cannot be opened at all.
    // It must still be reported as already protected, not as a parse error.
    auto r = protect::protect(locked, "new");
    ASSERT_FALSE(r) << user;
    EXPECT_EQ(r.error(), CoreError::invalid_argument(std::string(kAlreadyProtected)));
  }
}

TEST(Protect, EveryRunHasANewKeyButTheSameIdentifier) {
  RawPdf raw;  // no /ID in the trailer
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  // Nothing refers to this object, yet it counts in the identifier's hash. Changing the number of
  // objects, their numbers or this string changes the value expected below.
  raw.object(4, "(hi)");
  const Bytes input = raw.build();

  auto a = protect::protect(input, "pw");
  auto b = protect::protect(input, "pw");
  ASSERT_TRUE(a && b);
  // The outputs differ because the key is drawn afresh on each run, while the identifier comes
  // from the input's objects alone and so repeats.
  EXPECT_NE(*a, *b);
  // SipHash-1-3 of: 4 objects; 1 0, 2 0, 3 0; 4 0 and the string "hi"
  // (checked against an independent implementation).
  EXPECT_EQ(id_of(*a, "pw"), "70C504CEE487D2C4 70C504CEE487D2C4");
  EXPECT_EQ(id_of(*b, "pw"), id_of(*a, "pw"));
  EXPECT_EQ(testing::qpdf_check(*b, "pw").status, 0);

  // An existing /ID is kept as it is, both strings.
  RawPdf with_id = raw;
  // The two strings differ in content and in length, 16 and 8 bytes, so replacing either one or
  // copying the first over the second would show.
  with_id.trailer("/ID [<00112233445566778899AABBCCDDEEFF> <0102030405060708>]");
  auto c = protect::protect(with_id.build(), "pw");
  ASSERT_TRUE(c) << error::fmt(c.error());
  EXPECT_EQ(id_of(*c, "pw"), "00112233445566778899AABBCCDDEEFF 0102030405060708");
  auto check = testing::qpdf_check(*c, "pw");
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST(Protect, HeaderVersion) {
  // R6 needs 1.7 (extension level 8) or 2.0; newer inputs keep theirs.
  for (const auto& [in, expected] :
       {std::pair{"1.4", "%PDF-1.7"}, {"1.7", "%PDF-1.7"}, {"2.0", "%PDF-2.0"}}) {
    // 1.4 is raised to 1.7, while 1.7 and 2.0 come out as they went in.
    auto out = protect::protect(PdfBuilder().pages(1).version(in).build(), "pw");
    ASSERT_TRUE(out);
    EXPECT_TRUE(std::string(out->begin(), out->end()).starts_with(expected)) << in;
    EXPECT_EQ(testing::qpdf_check(*out, "pw").status, 0) << in;
  }
}

std::expected<void, std::string> broken_source(std::span<std::uint8_t>) {
  return std::unexpected(std::string("sin entropía"));
}

// Serves the first `served` draws, then fails.
std::atomic<int> served{0};
// fetch_sub returns the count before the decrement, so served = 1 allows one draw and fails the
// second. The bytes follow from the remaining count: with served = 32 the first draw fills with 31
// * 31 + 7 = 968, cut to 200.
std::expected<void, std::string> limited_source(std::span<std::uint8_t> out) {
  if (served.fetch_sub(1) <= 0) return std::unexpected(std::string("agotada"));
  for (auto& b : out) b = static_cast<std::uint8_t>(served.load() * 31 + 7);
  return {};
}

TEST(Protect, FailingRandomSourceFailsTheCall) {
  // The three calls fail at successive stages: drawing the key, preparing the encryption and
  // writing the streams. Each stage has its own message, followed by the text from the source.
  os_random::set_source_for_testing(broken_source);
  auto out = protect::protect(testing::simple_pdf(1), "pw");
  os_random::set_source_for_testing(limited_source);
  served = 1;  // the key, not the salts
  auto setup = protect::protect(testing::simple_pdf(1), "pw");
  // With 60 pages the streams alone need more than 32 draws, so the source runs out during
  // writing.
  served = 32;  // more than the state needs, fewer than one per stream
  auto late = protect::protect(testing::simple_pdf(60), "pw");
  // Restored before the first ASSERT, because a failed ASSERT leaves the function at once and
  // later tests would inherit the failing source. The final call below confirms that protection
  // works again.
  os_random::set_source_for_testing(nullptr);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), CoreError::write("no se pudo generar la clave de cifrado: sin entropía"));
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error(), CoreError::write("no se pudo preparar el cifrado AES-256: agotada"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), CoreError::write("no se pudo cifrar el PDF: agotada"));
  EXPECT_TRUE(protect::protect(testing::simple_pdf(1), "pw"));
}

}  // namespace
}  // namespace zv
