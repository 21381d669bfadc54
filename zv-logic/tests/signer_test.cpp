#include "zvlogic/signer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <string>

#include "zvcore/pades/der.h"
#include "zvtest/identities.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::signer {
namespace {

using testing::Identity;
using testing::IdentityMaker;
using testing::KeyKind;
using Kind = CertSignError::Kind;

IdentityMaker& maker() {
  static IdentityMaker m;
  return m;
}

const Identity& identity_of(KeyKind kind) {
  static std::map<KeyKind, Identity> made;
  auto it = made.find(kind);
  if (it == made.end()) it = made.emplace(kind, maker().issued(kind, "/CN=Leaf Signer")).first;
  return it->second;
}

SigningIdentity loaded(KeyKind kind) {
  auto id = load_identity(maker().pkcs12(identity_of(kind), "secret"), SecretString("secret"));
  EXPECT_TRUE(id);
  return id ? std::move(*id) : SigningIdentity{};
}

Bytes hex_bytes(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(LoadIdentity, KeysChainsAndNames) {
  const SigningIdentity rsa = loaded(KeyKind::Rsa2048);
  EXPECT_EQ(rsa.key.kind, signer::KeyKind::Rsa);
  EXPECT_EQ(rsa.certificate_der, identity_of(KeyKind::Rsa2048).cert_der);
  EXPECT_EQ(rsa.chain_der, identity_of(KeyKind::Rsa2048).chain_der);
  EXPECT_EQ(rsa.subject, "Leaf Signer");
  EXPECT_EQ(rsa.issuer, "Test Intermediate CA");
  EXPECT_GT(rsa.not_after, 1700000000u);
  EXPECT_EQ(loaded(KeyKind::P256).key.kind, signer::KeyKind::P256);
  EXPECT_EQ(loaded(KeyKind::P256).key.public_point.size(), 65u);
  EXPECT_EQ(loaded(KeyKind::P384).key.kind, signer::KeyKind::P384);
}

TEST(LoadIdentity, Failures) {
  const Identity& rsa = identity_of(KeyKind::Rsa2048);
  struct Case {
    std::string label;
    Bytes file;
    std::string passphrase;
    Kind expected;
  };
  const Case cases[] = {
      {"wrong passphrase", maker().pkcs12(rsa, "secret"), "wrong", Kind::BadPassphrase},
      {"empty passphrase", maker().pkcs12(rsa, "secret"), "", Kind::BadPassphrase},
      {"legacy, wrong", maker().pkcs12(rsa, "secret", "-legacy"), "wrong", Kind::BadPassphrase},
      // Without a MAC, a PKCS#12 scheme reports a wrong passphrase as bad
      // padding; PBES2 content that does not decrypt is an import failure.
      {"no MAC, legacy, wrong", maker().pkcs12(rsa, "secret", "-legacy -nomac"), "wrong",
       Kind::BadPassphrase},
      {"no MAC, PBES2, wrong", maker().pkcs12(rsa, "secret", "-nomac"), "wrong",
       Kind::ImportFailed},
      {"iterations", maker().pkcs12(rsa, "secret", "-iter 1000001"), "secret", Kind::ImportFailed},
      {"certificates only", maker().pkcs12(rsa, "secret", "-nokeys"), "secret",
       Kind::NoIdentityInFile},
      {"Ed25519", maker().pkcs12(maker().self_signed(KeyKind::Ed25519), "secret"), "secret",
       Kind::UnsupportedKeyType},
      {"P-521", maker().pkcs12(maker().self_signed(KeyKind::P521), "secret"), "secret",
       Kind::UnsupportedKeyType},
      {"not PKCS#12", testing::simple_pdf(1), "secret", Kind::ImportFailed},
  };
  for (const auto& c : cases) {
    auto r = load_identity(c.file, SecretString(c.passphrase));
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().kind, c.expected) << c.label;
  }
  // Older exports load with their passphrase.
  EXPECT_TRUE(load_identity(maker().pkcs12(rsa, "secret", "-legacy"), SecretString("secret")));
  EXPECT_TRUE(load_identity(maker().pkcs12(rsa, "secret", "-nomac"), SecretString("secret")));
  // Truncated files never crash.
  const Bytes whole = maker().pkcs12(rsa, "secret");
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, whole.size() / 2, whole.size() - 1}) {
    EXPECT_FALSE(load_identity(std::span(whole).first(n), SecretString("secret")));
  }
}

Bytes rdn(std::string_view oid, std::uint8_t tag, std::string_view value) {
  const Bytes v = der::small_tlv(
      tag, std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
  return der::set_of({der::sequence({der::oid(oid), v})});
}

TEST(RenderName, CommonNameThenRfc4514) {
  const Bytes c = rdn("2.5.4.6", der::kPrintableString, "ES");
  const Bytes o = rdn("2.5.4.10", der::kUtf8String, "Ejemplo");
  const Bytes cn = rdn("2.5.4.3", der::kUtf8String, "Prueba Firma");
  const Bytes bmp_cn = rdn("2.5.4.3", 0x1E, std::string("\0A", 2));
  const Bytes odd = rdn("2.5.4.10", der::kUtf8String, "#a,b ");
  struct Case {
    Bytes name;
    std::string rendered;
  };
  const Case cases[] = {
      {der::sequence({c, o, cn}), "Prueba Firma"},
      {der::sequence({c, o}), "O=Ejemplo,C=ES"},
      {der::sequence({c, bmp_cn}), "2.5.4.3=#1e020041,C=ES"},
      {der::sequence({odd}), "O=\\#a\\,b\\ "},
      {der::sequence({}), ""},
  };
  for (const auto& k : cases) EXPECT_EQ(render_name(k.name), k.rendered);
}

// RFC 6979, A.2.5: P-256 with SHA-256, message "sample".
TEST(SignDigest, DeterministicNonceMatchesThePublishedVector) {
  const Bytes x = hex_bytes("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721");
  const std::string sample = "sample";
  Bytes digest(32);
  unsigned int n = 0;
  EVP_Digest(sample.data(), sample.size(), digest.data(), &n, EVP_sha256(), nullptr);
  EXPECT_EQ(detail::rfc6979_nonce(signer::KeyKind::P256, x, digest),
            hex_bytes("A6E3C57DD01ABE90086538398355DD4C3B17AA873382B0F24D6129493D8AAD60"));
  auto sig = detail::ecdsa_sign(signer::KeyKind::P256, x, digest);
  ASSERT_TRUE(sig);
  const Bytes expected = der::sequence(
      {der::unsigned_integer(
           hex_bytes("EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716")),
       der::unsigned_integer(
           hex_bytes("F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"))});
  EXPECT_EQ(*sig, expected);
}

TEST(SignPdf, EveryKeyKindVerifiesAndRepeats) {
  const Bytes pdf = testing::simple_pdf(1);
  for (KeyKind kind : {KeyKind::Rsa2048, KeyKind::P256, KeyKind::P384}) {
    const SigningIdentity id = loaded(kind);
    const CertSignRequest request{
        .reason = "  Approved  ", .location = " ", .signing_time = 1700000000};
    auto out = sign_pdf(pdf, id, request);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_TRUE(std::equal(pdf.begin(), pdf.end(), out->begin()));
    const std::string text(out->begin() + static_cast<std::ptrdiff_t>(pdf.size()), out->end());
    EXPECT_NE(text.find("/Reason (  Approved  )"), std::string::npos);
    EXPECT_EQ(text.find("/Location"), std::string::npos);
    EXPECT_NE(text.find("/Name (Leaf Signer)"), std::string::npos);
    auto pdfsig = testing::run_command("pdfsig '" + testing::write_temp(*out) + "' 2>&1");
    EXPECT_NE(pdfsig.output.find("Signature is Valid."), std::string::npos) << pdfsig.output;
    EXPECT_NE(pdfsig.output.find("Leaf Signer"), std::string::npos);
    // Deterministic signatures: the same request gives the same file.
    auto again = sign_pdf(pdf, id, request);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *out);
  }
}

TEST(SignPdf, CertificateOfAnotherKeyIsAMismatch) {
  SigningIdentity id = loaded(KeyKind::Rsa2048);
  id.certificate_der = maker().self_signed(KeyKind::Rsa2048).cert_der;
  auto out = sign_pdf(testing::simple_pdf(1), id, {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, Kind::SignatureMismatch);
}

TEST(SignPdf, LargeChainsRetryWithALargerHole) {
  auto with_comment = [](std::size_t size) {
    const Identity& base = identity_of(KeyKind::Rsa2048);
    const auto pem = maker().folder() / ("big" + std::to_string(size) + ".pem");
    const auto der = maker().folder() / ("big" + std::to_string(size) + ".der");
    testing::run_command("openssl req -x509 -new -key '" + base.key_pem.string() +
                         "' -subj /CN=Big -days 1 -addext 'nsComment=" + std::string(size, 'x') +
                         "' -out '" + pem.string() + "' 2>&1 && openssl x509 -in '" + pem.string() +
                         "' -outform DER -out '" + der.string() + "'");
    return testing::read_file_bytes(der);
  };
  SigningIdentity id = loaded(KeyKind::Rsa2048);
  id.chain_der.push_back(with_comment(20000));
  auto out = sign_pdf(testing::simple_pdf(1), id, {});
  ASSERT_TRUE(out) << out.error().message;
  // The second attempt reserved 32768 bytes: 65536 hex digits.
  const std::string text(out->begin(), out->end());
  const std::size_t open = text.find('<', text.rfind("/Contents"));
  EXPECT_EQ(text.find('>', open) - open - 1, 65536u);
  auto pdfsig = testing::run_command("pdfsig '" + testing::write_temp(*out) + "' 2>&1");
  EXPECT_NE(pdfsig.output.find("Signature is Valid."), std::string::npos) << pdfsig.output;

  id.chain_der.push_back(with_comment(40000));
  auto too_big = sign_pdf(testing::simple_pdf(1), id, {});
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().kind, Kind::Message);
  EXPECT_NE(too_big.error().message.find("solo se reservaron 32768"), std::string::npos)
      << too_big.error().message;
}

}  // namespace
}  // namespace zv::signer
