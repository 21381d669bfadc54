/*
 * Tests the PAdES signing code from the byte level up: locating the reserved /Contents hole,
 * writing the real /ByteRange, encoding texts and dates, and driving a SigningSession. The sign
 * helper shows the order a session needs: begin prepares the PDF, tbs hands out the bytes to sign,
 * set_signature takes a signature made outside the session, and finish returns the signed file.
 * One shared maker issues the identity and signs with it, and qpdf, pdfsig and openssl judge the
 * full result. Expected error texts are compared with the Spanish messages, so rewording a message
 * breaks these tests.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "zvcore/doc.h"
#include "zvcore/pades.h"
#include "zvcore/pades/der.h"
#include "zvtest/identities.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Bytes;
using testing::Identity;
using testing::IdentityMaker;
using testing::KeyKind;

// The string is built from the whole range, so zero bytes inside a PDF survive and find or rfind
// can search binary data.
std::string text_of(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// The increment of a signed file: everything after the input.
std::string increment_of(const Bytes& out, std::size_t input_length) {
  return std::string(out.begin() + static_cast<std::ptrdiff_t>(input_length), out.end());
}

struct Signed {
  Bytes pdf;
  std::string cms_path;
  std::string content_path;
};

// Built on first use and then shared by the tests of this process, so identities are issued and
// used for signing by the same maker.
IdentityMaker& maker() {
  static IdentityMaker m;
  return m;
}

// Issued once and kept, so separate calls within a test give the same certificate and chain.
// SignedFileVerifies depends on that when it adds the signer's own certificate again.
const Identity& rsa_identity() {
  static const Identity id = maker().issued(KeyKind::Rsa2048, "/CN=Prueba Firma");
  return id;
}

pades::PadesOptions options_for(const Identity& id) {
  pades::PadesOptions o;
  o.signer_cert = id.cert_der;
  o.chain = id.chain_der;
  // A fixed time keeps the /M entry predictable: 1700000000 is 2023-11-14 22:13:20 UTC, the date
  // PreparedRevision looks for.
  o.signing_time = 1700000000;
  return o;
}

// Runs one session from start to end and passes on the first error. The options are taken by value
// because the session takes them over by move.
Result<Bytes> sign(const Bytes& pdf, pades::PadesOptions options, const Identity& id) {
  // The signatures made here are RSA, so the session must not be told to expect ECDSA. An EC
  // identity would need a different helper.
  options.is_ecdsa = false;
  auto session = pades::SigningSession::begin(pdf, std::move(options));
  if (!session) return fail(session.error());
  auto tbs = session->tbs();
  if (!tbs) return fail(tbs.error());
  // The private key stays with the maker; the session hands out the bytes to sign and gets back
  // only the finished signature.
  const Bytes signature = maker().sign(id, *tbs);
  if (auto set = session->set_signature(signature); !set) return fail(set.error());
  return session->finish();
}

// The /Contents and the covered bytes of the last signature, written out for
// openssl cms -verify.
std::pair<std::string, std::string> extract_signature(const Bytes& pdf) {
  const std::string text = text_of(pdf);
  // A later signature is appended after the earlier ones, so the last /ByteRange in the file
  // belongs to the newest signature.
  const std::size_t br = text.rfind("/ByteRange [");
  std::size_t a = 0, b = 0, c = 0, d = 0;
  // The 12 skips the text "/ByteRange [" itself, so reading starts at the first number.
  std::sscanf(text.c_str() + br + 12, "%zu %zu %zu %zu", &a, &b, &c, &d);
  // The signed content is two pieces joined together: bytes 0 to b, then d bytes from c. The hole
  // between them is left out.
  Bytes covered(pdf.begin(), pdf.begin() + static_cast<std::ptrdiff_t>(b));
  covered.insert(covered.end(), pdf.begin() + static_cast<std::ptrdiff_t>(c),
                 pdf.begin() + static_cast<std::ptrdiff_t>(c + d));
  // Position b holds "<" and position c - 1 holds ">", so the digits lie strictly between them.
  // With a range of 0 10500 43270 430 they start at 10501 and number 43270 - 10500 - 2 = 32768.
  const std::string hex = text.substr(b + 1, c - b - 2);
  Bytes cms;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    cms.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  // The DER ends where its outer length says; the zero padding after it goes
  // (a signature may well end in zero bytes itself).
  std::span<const std::uint8_t> rest = cms;
  // Trimming by the encoded length is exact, while stripping trailing zeros could cut real
  // signature bytes. If the outer element can't be read, the bytes stay as they are.
  if (auto outer = der::read(rest)) cms.resize(outer->whole.size());
  return {testing::write_temp(cms, ".der"), testing::write_temp(covered, ".bin")};
}

TEST(PadesByteRange, PatchesTheRealRangeInPlace) {
  // Input of 10000 bytes; the hole starts at 10500 with 32768 digits in a
  // file of 43700 bytes.
  Bytes file(10000, 'x');
  // The placeholder reserves room for three ten-digit numbers, so the real values can be written
  // later without moving a byte.
  std::string inc = "\n/ByteRange [0 9999999999 9999999999 9999999999] /Contents ";
  file.insert(file.end(), inc.begin(), inc.end());
  file.resize(10500, ' ');
  file.push_back('<');
  file.insert(file.end(), 32768, '0');
  file.push_back('>');
  file.resize(43700, ' ');
  // The search starts at 10000, where the increment begins. The reserved size is given in bytes,
  // and each byte takes two hex digits, so 16384 becomes 32768 digits.
  auto hole = pades::find_contents_hole(file, 10000, 16384);
  ASSERT_TRUE(hole) << hole.error().message;
  EXPECT_EQ(hole->offset, 10500u);
  EXPECT_EQ(hole->hex_len, 32768u);
  const std::size_t size = file.size();
  auto range = pades::patch_byte_range(file, 10000, hole->offset, hole->hex_len);
  ASSERT_TRUE(range);
  // The hole covers 10500 to 43269 with its angle brackets: 1 + 32768 + 1 bytes. The second piece
  // therefore starts at 43270 and runs 43700 - 43270 = 430 bytes to the end of the file.
  EXPECT_EQ(*range, (std::array<std::uint64_t, 4>{0, 10500, 43270, 430}));
  const std::string text = text_of(file);
  // The placeholder numbers take 34 characters and the real ones 17, so 17 spaces fill the rest
  // before the closing bracket.
  EXPECT_NE(text.find("/ByteRange [0 10500 43270 430" + std::string(17, ' ') + "]"),
            std::string::npos);
  // A change in length would shift the hole and make the offsets just written wrong.
  EXPECT_EQ(file.size(), size);

  // Covered bytes change the digest; hole digits do not.
  const auto digest = pades::covered_digest(file, *range);
  Bytes hole_changed = file;
  // Offset 10500 is the "<", so 10501 is the first digit inside the hole.
  hole_changed[10501] = '7';
  EXPECT_EQ(pades::covered_digest(hole_changed, *range), digest);
  Bytes covered_changed = file;
  covered_changed[5] = 'y';
  EXPECT_NE(pades::covered_digest(covered_changed, *range), digest);
}

TEST(PadesByteRange, Failures) {
  // The 100 filler bytes stand for the input file, so the increment starts at offset 100, the
  // value the calls below pass as the start.
  auto make = [](const std::string& increment) {
    Bytes b(100, 'x');
    b.insert(b.end(), increment.begin(), increment.end());
    return b;
  };
  struct Case {
    std::string increment;
    std::string message;
  };
  // Two reserved bytes mean four digits. "<000>" is one digit short, and "<0010>" has the right
  // length but is not all zeros, so neither counts as the untouched hole. Two /ByteRange entries
  // are refused just like none, because the right one could not be told apart.
  const Case cases[] = {
      {"no range here", "no se encontró un único /ByteRange"},
      {"/ByteRange [] /ByteRange []", "no se encontró un único /ByteRange"},
      {"/ByteRange [0 1 2 3] no hole", "no se encontró el hueco de /Contents"},
      {"/ByteRange [0 1 2 3] <000>", "el hueco de /Contents no salió con el tamaño reservado"},
      {"/ByteRange [0 1 2 3] <0010>", "el hueco de /Contents no salió con el tamaño reservado"},
  };
  for (const auto& c : cases) {
    auto r = pades::find_contents_hole(make(c.increment), 100, 2);
    ASSERT_FALSE(r) << c.increment;
    EXPECT_EQ(r.error().kind, CoreErrorKind::Write);
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }
  // An earlier signature in the input is not looked at.
  Bytes signed_before = make("/ByteRange [0 1 2 3] <0000>");
  // Four zero digits match two reserved bytes, so this is the accepted counterpart of the cases
  // above.
  auto r = pades::find_contents_hole(signed_before, 0, 2);
  EXPECT_TRUE(r);
  Bytes too_small = make("/ByteRange [0 9] <0000>");
  // The "<" is at 117: 100 filler bytes and 17 characters before it. The real numbers, 0 117 123
  // 0, need 11 characters, but "0 9" leaves room for three, so patching must fail instead of
  // overwriting what follows.
  auto p = pades::patch_byte_range(too_small, 100, 117, 4);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "el /ByteRange real no cabe en el hueco reservado");
}

// A reason or name that contained a plain "/ByteRange" would give the increment a second match,
// and find_contents_hole accepts only one. Writing such text in hex keeps the name out of the
// bytes.
TEST(PadesTexts, StringObjectsNeverCarryASlash) {
  struct Case {
    std::string text;
    std::string object;
  };
  // Plain ASCII stays a literal with its parentheses escaped, and a slash switches it to hex. Text
  // beyond ASCII becomes UTF-16BE after the FEFF mark: ñ is 00F1, and the emoji U+1F600 needs the
  // surrogate pair D83D DE00.
  const Case cases[] = {
      {"", "()"},
      {"Madrid", "(Madrid)"},
      {"a/ByteRange", "<612F4279746552616E6765>"},
      {"(x)", "(\\(x\\))"},
      {"Pe\xC3\xB1"
       "a",
       "<FEFF0050006500F10061>"},
      {"\xF0\x9F\x98\x80", "<FEFFD83DDE00>"},
  };
  for (const auto& c : cases) EXPECT_EQ(pades::text_object(c.text), c.object) << c.text;
  EXPECT_EQ(pades::pdf_date(1700000000), "D:20231114221320Z00'00'");
  EXPECT_EQ(pades::pdf_date(0), "D:19700101000000Z00'00'");
  // One second before the epoch must land on the previous day, so negative times have to round
  // down when split into days and seconds.
  EXPECT_EQ(pades::pdf_date(-1), "D:19691231235959Z00'00'");
}

TEST(PadesSession, OptionChecks) {
  const Bytes pdf = testing::simple_pdf(1);
  // Every case starts from valid options and changes one thing, so an error can be put down to
  // that change.
  auto begin_with = [&](auto change) {
    pades::PadesOptions o = options_for(rsa_identity());
    change(o);
    return pades::SigningSession::begin(pdf, std::move(o));
  };
  struct Case {
    std::function<void(pades::PadesOptions&)> change;
    std::string message;  // empty: accepted
  };
  // Both ends of the contents_size range are allowed, so 2048 and 262144 pass while 2047 and
  // 262145, one step outside, are refused.
  const Case cases[] = {
      {[](auto& o) { o.signer_cert.clear(); }, "falta el certificado del firmante"},
      {[](auto& o) { o.contents_size = 2047; },
       "contents_size fuera de rango: 2047 (debe estar entre 2048 y 262144)"},
      {[](auto& o) { o.contents_size = 262145; }, "contents_size fuera de rango: 262145"},
      {[](auto& o) { o.contents_size = 2048; }, ""},
      {[](auto& o) { o.contents_size = 262144; }, ""},
      {[](auto& o) { o.visible = pades::PadesPlacement{.page = 0}; },
       "la página es 1-indexed: 0 no es una página válida"},
      {[](auto& o) {
         // NaN compares false with every number, so ordinary range comparisons would let it
         // through; it needs a check of its own.
         o.visible = pades::PadesPlacement{.page = 1, .x = std::nanf(""), .width = 10};
       },
       "el rectángulo de la firma tiene coordenadas no finitas"},
      {[](auto& o) {
         // Each number is finite by itself, but x + width is 6e38, beyond the largest float of
         // about 3.4e38. The check has to look at the computed edges too.
         o.visible =
             pades::PadesPlacement{.page = 1, .x = 3e38f, .y = 0, .width = 3e38f, .height = 10};
       },
       "el rectángulo de la firma tiene coordenadas no finitas"},
      {[](auto& o) { o.visible = pades::PadesPlacement{.page = 2, .width = 10, .height = 10}; },
       "la página 2 no existe en el PDF (tiene 1)"},
      {[](auto& o) {
         // The first chain entry stays valid and the three added bytes are no certificate. The
         // message counts from 1, so it must name certificate 2.
         o.chain = {o.chain[0], Bytes{1, 2, 3}};
       },
       "el certificado 2 de la cadena no es un certificado X.509 DER válido"},
  };
  for (const auto& c : cases) {
    auto r = begin_with(c.change);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << r.error().message;
      continue;
    }
    ASSERT_FALSE(r) << c.message;
    // Only part of the message has to match, which lets a case give just its beginning.
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }
  auto empty = pades::SigningSession::begin({}, options_for(rsa_identity()));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "el PDF de entrada está vacío");
}

// Looks at the PDF between begin and tbs: the signature field and its dictionary are already
// written, while the signature itself is still to come.
TEST(PadesSession, PreparedRevision) {
  const Bytes pdf = testing::simple_pdf(2);
  pades::PadesOptions o = options_for(rsa_identity());
  o.reason = "Aprobado / revisado";
  // An empty text leaves the entry out altogether, so no /Location may appear below.
  o.location = "";
  o.name = "Prueba Firma";
  auto session = pades::SigningSession::begin(pdf, std::move(o));
  ASSERT_TRUE(session) << session.error().message;
  const Bytes& out = session->pdf();
  ASSERT_GT(out.size(), pdf.size());
  // The update may only append. Changing an input byte would break any signature the file already
  // carries.
  EXPECT_TRUE(std::equal(pdf.begin(), pdf.end(), out.begin()));
  // The default reservation of 16384 bytes gives twice as many hex digits.
  EXPECT_EQ(session->contents_hex_len(), 32768u);
  EXPECT_EQ(session->phase(), pades::SessionPhase::Prepared);
  const std::string inc = increment_of(out, pdf.size());
  EXPECT_NE(inc.find("/SubFilter /ETSI.CAdES.detached"), std::string::npos);
  EXPECT_NE(inc.find("/M (D:20231114221320Z00'00')"), std::string::npos);
  EXPECT_NE(inc.find("/Reason <"), std::string::npos);  // the "/" forces hex
  EXPECT_EQ(inc.find("/Location"), std::string::npos);
  // No field name was given and the input has no fields, so numbering starts at 1.
  EXPECT_NE(inc.find("/T (Signature1)"), std::string::npos);
  // The value 3 joins two flag bits: 1 says that signatures exist and 2 that the file may only be
  // appended to.
  EXPECT_NE(inc.find("/SigFlags 3"), std::string::npos);
  EXPECT_NE(inc.find("/ESIC"), std::string::npos);
  // Without a visible placement the widget still exists, but with an empty rectangle, so nothing
  // shows on the page.
  EXPECT_NE(inc.find("/Rect [0 0 0 0]"), std::string::npos);
  EXPECT_EQ(testing::qpdf_check(out).status, 0) << testing::qpdf_check(out).output;
}

TEST(PadesSession, FieldNamesAreNeverTakenTwice) {
  // Two fields, one of them named Signature3: the next free name is
  // Signature4, and a given name already in use is refused.
  auto raw = testing::raw_pages({testing::RawPage()}, "/AcroForm << /Fields [100 0 R 101 0 R] >>");
  // Counting the two fields and adding one would give Signature3, which is taken here, so the
  // count alone is not enough.
  raw.object(100, "<< /FT /Tx /T (Signature3) /Rect [0 0 10 10] >>");
  raw.object(101, "<< /FT /Tx /T (Name) /Rect [0 0 10 10] >>");
  const Bytes pdf = raw.build();
  auto session = pades::SigningSession::begin(pdf, options_for(rsa_identity()));
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_NE(increment_of(session->pdf(), pdf.size()).find("/T (Signature4)"), std::string::npos);

  pades::PadesOptions named = options_for(rsa_identity());
  // A name chosen by the caller is not quietly changed to a free one; the call fails instead.
  named.field_name = "Name";
  auto refused = pades::SigningSession::begin(pdf, std::move(named));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidArgument);
}

TEST(PadesSession, SharedAnnotsAndIndirectExtensions) {
  // Both pages name one /Annots array object; the catalog's /Extensions is
  // an object of its own with another developer extension.
  auto raw = testing::raw_pages(
      {testing::RawPage("", "/Annots 100 0 R"), testing::RawPage("", "/Annots 100 0 R")},
      "/Extensions 102 0 R");
  raw.object(100, "[101 0 R]");
  raw.object(101, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>");
  raw.object(102, "<< /XYZ << /BaseVersion /1.7 /ExtensionLevel 1 >> >>");
  const Bytes pdf = raw.build();
  pades::PadesOptions o = options_for(rsa_identity());
  o.visible = pades::PadesPlacement{.page = 1, .x = 10, .y = 20, .width = 100, .height = 40};
  auto session = pades::SigningSession::begin(pdf, std::move(o));
  ASSERT_TRUE(session) << session.error().message;
  QPDF q;
  // QPDF reads from this buffer without copying it, so the session must outlive q. Declaring the
  // session first ensures that.
  q.processMemoryFile("signed", reinterpret_cast<const char*>(session->pdf().data()),
                      session->pdf().size());
  auto pages = q.getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  // The new widget belongs to page 1 only. Adding it to the shared array in place would make it
  // appear on page 2 as well, so page 1 needs an array of its own.
  EXPECT_EQ(pages[0].getKey("/Annots").getArrayNItems(), 2);
  EXPECT_EQ(pages[1].getKey("/Annots").getArrayNItems(), 1);
  auto ext = q.getRoot().getKey("/Extensions");
  // The signing extension joins the existing entries; replacing the dictionary would lose /XYZ.
  EXPECT_TRUE(ext.hasKey("/XYZ"));
  EXPECT_TRUE(ext.hasKey("/ESIC"));
  auto widget = pages[0].getKey("/Annots").getArrayItem(1);
  // A /Rect holds corners, not sizes, so the right edge is x + width = 10 + 100 = 110.
  EXPECT_EQ(widget.getKey("/Rect").getArrayItem(2).getNumericValue(), 110);
  EXPECT_TRUE(widget.getKey("/AP").getKey("/N").isStream());
}

TEST(PadesSession, PhasesInOrder) {
  auto session = pades::SigningSession::begin(testing::simple_pdf(1), options_for(rsa_identity()));
  ASSERT_TRUE(session);
  // A signature makes no sense before its bytes were handed out, so both later steps are refused
  // until tbs has run.
  EXPECT_FALSE(session->set_signature(Bytes{1}));
  EXPECT_FALSE(session->finish());
  auto first = session->tbs();
  ASSERT_TRUE(first);
  const Bytes tbs(first->begin(), first->end());
  // 0x31 is the DER tag of a SET. CMS signs its attributes in that form, although inside the
  // message they carry a different tag.
  EXPECT_EQ(tbs[0], 0x31);
  EXPECT_EQ(session->phase(), pades::SessionPhase::TbsIssued);
  // Asking again must give identical bytes; otherwise a signature made over the first answer would
  // no longer fit.
  auto again = session->tbs();
  EXPECT_EQ(Bytes(again->begin(), again->end()), tbs);
  auto empty = session->set_signature({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "la firma entregada está vacía");
  // A signature far larger than the hole: the session keeps its PDF.
  ASSERT_TRUE(session->set_signature(Bytes(17000, 7)));
  // The 17000 signature bytes alone exceed the 16384 reserved. set_signature takes them without
  // complaint, and the size is checked only here, when the CMS has to go into the hole.
  auto too_big = session->finish();
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().kind, CoreErrorKind::InvalidArgument);
  EXPECT_NE(too_big.error().message.find("solo se reservaron 16384: repite la firma"),
            std::string::npos)
      << too_big.error().message;
  // The failed finish leaves the phase and the PDF as they were, so a smaller signature can be set
  // and finish called again without a new session.
  EXPECT_EQ(session->phase(), pades::SessionPhase::SignatureSet);
  EXPECT_FALSE(session->pdf().empty());
  ASSERT_TRUE(session->set_signature(Bytes(256, 7)));
  // These 256 filler bytes are no real signature and finish still succeeds: it fits the value into
  // the file but does not verify it against the certificate.
  auto done = session->finish();
  ASSERT_TRUE(done);
  EXPECT_EQ(session->phase(), pades::SessionPhase::Finished);
  // A finished session is closed for good, and all three steps are refused.
  EXPECT_FALSE(session->tbs());
  EXPECT_FALSE(session->set_signature(Bytes{1}));
  EXPECT_FALSE(session->finish());
}

// The whole road with a real key: independent verifiers accept the result.
TEST(PadesSession, SignedFileVerifies) {
  const Bytes pdf = testing::simple_pdf(1);
  pades::PadesOptions o = options_for(rsa_identity());
  // The signer again and the root twice: the CMS carries each once.
  o.chain.push_back(rsa_identity().cert_der);
  o.chain.push_back(rsa_identity().chain_der.back());
  auto out = sign(pdf, std::move(o), rsa_identity());
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(std::equal(pdf.begin(), pdf.end(), out->begin()));
  EXPECT_EQ(testing::qpdf_check(*out).status, 0);
  const std::string path = testing::write_temp(*out);
  auto pdfsig = testing::run_command("pdfsig '" + path + "' 2>&1");
  EXPECT_NE(pdfsig.output.find("Signature is Valid."), std::string::npos) << pdfsig.output;
  EXPECT_NE(pdfsig.output.find("Prueba Firma"), std::string::npos) << pdfsig.output;

  auto [cms, content] = extract_signature(*out);
  // The last chain entry is the root, the one certificate openssl has to be given as trusted; the
  // intermediate must come from the CMS.
  const std::string root = rsa_identity().chain_pem.back().string();
  // The signature is detached, so the covered bytes are passed separately, and -binary keeps
  // openssl from converting line endings in them, which would change the digest.
  auto verify =
      testing::run_command("openssl cms -verify -inform DER -binary -in '" + cms + "' -content '" +
                           content + "' -CAfile '" + root + "' -purpose any -out /dev/null 2>&1");
  EXPECT_EQ(verify.status, 0) << verify.output;
  auto print = testing::run_command("openssl cms -cmsout -print -inform DER -in '" + cms + "'");
  EXPECT_NE(print.output.find("contentType"), std::string::npos);
  EXPECT_NE(print.output.find("messageDigest"), std::string::npos);
  EXPECT_NE(print.output.find("id-smime-aa-signingCertificateV2"), std::string::npos);
  // The signing time is carried by /M in the signature dictionary, so the CMS must not hold it a
  // second time.
  EXPECT_EQ(print.output.find("signingTime"), std::string::npos);
  // Three certificates: signer, intermediate, root, none twice.
  std::size_t certs = 0;
  for (std::size_t at = print.output.find("cert_info:"); at != std::string::npos;
       at = print.output.find("cert_info:", at + 1)) {
    ++certs;
  }
  EXPECT_EQ(certs, 3u) << print.output;

  // Signed again: both signatures stay valid.
  auto twice = sign(*out, options_for(rsa_identity()), rsa_identity());
  ASSERT_TRUE(twice) << twice.error().message;
  auto both = testing::run_command("pdfsig '" + testing::write_temp(*twice) + "' 2>&1");
  std::size_t valid = 0;
  for (std::size_t at = both.output.find("Signature is Valid."); at != std::string::npos;
       at = both.output.find("Signature is Valid.", at + 1)) {
    ++valid;
  }
  EXPECT_EQ(valid, 2u) << both.output;
}

TEST(PadesSession, RefusesEncryptedInput) {
  // An empty user password lets readers open the file without asking, yet it is still encrypted
  // and must be refused as such.
  const Bytes pdf = testing::PdfBuilder()
                        .page()
                        .encrypt({.user_password = "", .owner_password = "o", .revision = 4})
                        .build();
  auto r = pades::SigningSession::begin(pdf, options_for(rsa_identity()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreErrorKind::Encrypted);
}

TEST(PadesSession, DamagedBaseSaysItsLeadInOnce) {
  // A startxref that points nowhere: the table is rebuilt, so the update
  // cannot name the last section.
  Bytes pdf = testing::simple_pdf(1);
  const std::string text(pdf.begin(), pdf.end());
  // The 10 skips the nine letters of startxref and the line break. The inserted 7 then becomes the
  // first digit of the offset, so 612, for example, would turn into 7612.
  const auto at = text.rfind("startxref") + 10;
  pdf.insert(pdf.begin() + static_cast<std::ptrdiff_t>(at), '7');
  auto r = pades::SigningSession::begin(pdf, options_for(rsa_identity()));
  ASSERT_FALSE(r);
  // The whole error is compared, because a substring search would not notice a lead-in that
  // appears twice.
  EXPECT_EQ(r.error(), CoreError::write("fallo al escribir la actualización incremental: la tabla "
                                        "de referencias cruzadas del PDF de entrada está dañada"));
}

}  // namespace
}  // namespace zv
