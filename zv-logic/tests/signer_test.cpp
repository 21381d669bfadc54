/*
 * Checks how a signing identity is loaded from PKCS#12 bytes, how certificate names are rendered
 * and how PDFs are signed. Issued identities come from one shared maker and are cached by key
 * kind, so a test can compare what was loaded with what went into the file. Inputs with outsized
 * iteration claims or overlong RSA keys are assembled as DER by the p12 helpers and go through the
 * same load_identity. Signing is checked against a published ECDSA vector, by running pdfsig on
 * the output, and by signing twice and comparing the bytes.
 */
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

// Built on first use and kept until the process ends, so the tests share one maker and its folder.
IdentityMaker& maker() {
  static IdentityMaker m;
  return m;
}

// Makes one identity per kind and hands out the same one afterwards. Tests rely on this: they load
// a file and then compare it with a second call's certificate. References stay valid when other
// kinds are added, because map nodes do not move.
const Identity& identity_of(KeyKind kind) {
  static std::map<KeyKind, Identity> made;
  auto it = made.find(kind);
  if (it == made.end()) it = made.emplace(kind, maker().issued(kind, "/CN=Leaf Signer")).first;
  return it->second;
}

// Round trip through a PKCS#12 file. A fatal assertion cannot be used in a function that returns a
// value, so a failed load is recorded and an empty identity returned, without dereferencing the
// missing result.
SigningIdentity loaded(KeyKind kind) {
  auto id = load_identity(maker().pkcs12(identity_of(kind), "secret"), SecretString("secret"));
  EXPECT_TRUE(id);
  return id ? std::move(*id) : SigningIdentity{};
}

// Two digits make one byte: "C9AF" gives C9, AF. The bound i + 1 < size drops an odd last digit
// and yields nothing for empty input.
Bytes hex_bytes(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(LoadIdentity, KeysChainsAndNames) {
  const SigningIdentity rsa = loaded(KeyKind::Rsa2048);
  // The qualifier matters: plain KeyKind here is the test library's enum, brought in by the using
  // declaration, not the signer's.
  EXPECT_EQ(rsa.key.kind, signer::KeyKind::Rsa);
  EXPECT_EQ(rsa.certificate_der, identity_of(KeyKind::Rsa2048).cert_der);
  EXPECT_EQ(rsa.chain_der, identity_of(KeyKind::Rsa2048).chain_der);
  EXPECT_EQ(rsa.subject, "Leaf Signer");
  EXPECT_EQ(rsa.issuer, "Test Intermediate CA");
  EXPECT_GT(rsa.not_after, 1700000000u);
  EXPECT_EQ(loaded(KeyKind::P256).key.kind, signer::KeyKind::P256);
  // An uncompressed P-256 point: one prefix byte plus two 32-byte coordinates, 1 + 32 + 32 = 65.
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
  // The two -nomac rows differ only in the encryption scheme, yet expect different kinds. The
  // 1000001 iterations are one more than the 1000000 that a later test treats as allowed for a
  // single count.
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
    // Fatal, because the next line reads the error, which exists only when the load failed.
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().kind, c.expected) << c.label;
  }
  // Older exports load with their passphrase.
  EXPECT_TRUE(load_identity(maker().pkcs12(rsa, "secret", "-legacy"), SecretString("secret")));
  // With no MAC to check, a successful load here depends on the content itself decrypting.
  EXPECT_TRUE(load_identity(maker().pkcs12(rsa, "secret", "-nomac"), SecretString("secret")));
  // Truncated files never crash.
  const Bytes whole = maker().pkcs12(rsa, "secret");
  // Nothing, one byte, half, and all but the last byte. Only failure is required, not a particular
  // kind. The spans borrow from whole, so it has to outlive the loop.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, whole.size() / 2, whole.size() - 1}) {
    EXPECT_FALSE(load_identity(std::span(whole).first(n), SecretString("secret")));
  }
}

// PKCS#12 files put together by hand, to claim what no export tool writes.
namespace p12 {

// A0 is the constructed context tag [0], which PKCS#7 and PKCS#12 put around the content that
// follows an object identifier.
Bytes explicit0(std::span<const std::uint8_t> inner) {
  return der::constructed(0xA0, {inner});
}

Bytes octets(std::span<const std::uint8_t> bytes) {
  return der::small_tlv(der::kOctetString, bytes);
}

// Plain content is wrapped twice: first as an octet string, then in the explicit [0].
Bytes data_info(std::span<const std::uint8_t> content) {
  return der::sequence({der::oid("1.2.840.113549.1.7.1"), explicit0(octets(content))});
}

// Encrypted content that claims iterations of PKCS#12 3DES; it never
// decrypts, which nothing should get to try.
Bytes encrypted_info(std::uint32_t iterations) {
  // The salt and the 64 content bytes are filler. 64 is a whole number of 8-byte 3DES blocks, so
  // the length alone does not give the content away as false.
  const Bytes salt(8, 0x5A);
  const Bytes algorithm =
      der::sequence({der::oid("1.2.840.113549.1.12.1.3"),
                     der::sequence({octets(salt), der::small_integer(iterations)})});
  const Bytes content(64, 0x33);
  // 80 is the primitive form of context tag [0]: the ciphertext sits directly under it, with no
  // octet string inside.
  const Bytes encrypted = der::sequence(
      {der::small_integer(0), der::sequence({der::oid("1.2.840.113549.1.7.1"), algorithm,
                                             der::small_tlv(0x80, content)})});
  return der::sequence({der::oid("1.2.840.113549.1.7.6"), explicit0(encrypted)});
}

// A MAC that claims iterations (its digest is never right).
Bytes mac_data(std::uint32_t iterations) {
  // 20 bytes is the length of a SHA-1 digest, the algorithm named below, so the structure is well
  // formed though the value is wrong.
  const Bytes digest(20, 0);
  const Bytes salt(8, 0x11);
  return der::sequence(
      {der::sequence({der::sequence({der::oid("1.3.14.3.2.26"), der::null()}), octets(digest)}),
       octets(salt), der::small_integer(iterations)});
}

// Builds the outer file from ready-made parts. No parts gives an empty list, which is still valid
// DER, and nullopt leaves the MAC out altogether instead of claiming zero iterations.
Bytes pfx(const std::vector<Bytes>& safes, std::optional<std::uint32_t> mac_iterations) {
  Bytes list;
  // Each part is a complete DER element carrying its own length, so they can simply be joined end
  // to end.
  for (const Bytes& safe : safes) list.insert(list.end(), safe.begin(), safe.end());
  const Bytes auth = data_info(der::small_tlv(der::kSequence, list));
  if (!mac_iterations) return der::sequence({der::small_integer(3), auth});
  return der::sequence({der::small_integer(3), auth, mac_data(*mac_iterations)});
}

// The key bag and the certificate bag both carry this same id, which is how PKCS#12 ties a key to
// its certificate.
Bytes key_id_attribute() {
  const Bytes id = {1, 2, 3, 4};
  return der::set_of(
      {der::sequence({der::oid("1.2.840.113549.1.9.21"), der::set_of({octets(id)})})});
}

// One plain part holding an unencrypted key and its certificate.
Bytes key_and_certificate(std::span<const std::uint8_t> pkcs8, std::span<const std::uint8_t> cert) {
  // The key bag is unencrypted and the file has no MAC, so nothing in it depends on the passphrase
  // and the outcome turns on the key.
  const Bytes key_bag =
      der::sequence({der::oid("1.2.840.113549.1.12.10.1.1"), explicit0(pkcs8), key_id_attribute()});
  const Bytes cert_value =
      der::sequence({der::oid("1.2.840.113549.1.9.22.1"), explicit0(octets(cert))});
  const Bytes cert_bag = der::sequence(
      {der::oid("1.2.840.113549.1.12.10.1.3"), explicit0(cert_value), key_id_attribute()});
  return pfx({data_info(der::sequence({key_bag, cert_bag}))}, std::nullopt);
}

// An RSA key of the given modulus size whose other parts are not checked
// before the size is: they do not form a key.
Bytes rsa_pkcs8_of_bits(std::size_t bits) {
  // Rounds up to whole bytes, then trims the top byte to give exactly the wanted length. For 4097
  // bits: 513 bytes, 4097 % 8 = 1, shift 7, top byte 01. For 4096: 512 bytes, and the outer % 8
  // turns a shift of 8 into 0, leaving FF. bits must be at least 1, since the first byte is
  // written.
  Bytes modulus((bits + 7) / 8, 0xA5);
  modulus[0] = static_cast<std::uint8_t>(0xFF >> ((8 - bits % 8) % 8));
  const Bytes small = {0x03};
  // The order is version, modulus, public exponent, private exponent, two primes, then three CRT
  // values. Both primes are 3, and 3 * 3 = 9 is not the modulus, so only the size is believable.
  const Bytes rsa = der::sequence(
      {der::small_integer(0), der::unsigned_integer(modulus), der::small_integer(65537),
       der::unsigned_integer(modulus), der::unsigned_integer(small), der::unsigned_integer(small),
       der::unsigned_integer(small), der::unsigned_integer(small), der::unsigned_integer(small)});
  return der::sequence({der::small_integer(0),
                        der::sequence({der::oid("1.2.840.113549.1.1.1"), der::null()}),
                        octets(rsa)});
}

}  // namespace p12

TEST(LoadIdentity, KeyDerivationWorkIsCappedForTheWholeFile) {
  // Every count is within the cap of one; together they are not. Refused
  // before anything is derived, so never a wrong passphrase.
  const std::vector<Bytes> five(5, p12::encrypted_info(1000000));
  // The MAC supplies the fifth million: 4 * 1000000 + 1000000 equals the total of the five parts.
  // This case fails to be refused if the MAC's count is left out of the sum.
  const std::vector<Bytes> four(4, p12::encrypted_info(1000000));
  struct Case {
    std::string label;
    Bytes file;
  } cases[] = {
      {"five parts", p12::pfx(five, std::nullopt)},
      {"a MAC and four parts", p12::pfx(four, 1000000)},
      {"a MAC past the cap of one count", p12::pfx({}, 1000001)},
  };
  for (const auto& c : cases) {
    auto r = load_identity(c.file, SecretString("secret"));
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().kind, Kind::ImportFailed) << c.label;
  }
  // Within the whole budget, the same parts are tried (and their MAC fails).
  auto within = load_identity(p12::pfx({p12::encrypted_info(1)}, 1), SecretString("secret"));
  // BadPassphrase instead of ImportFailed shows that the work was attempted, which proves the
  // refusals above come from the counts and not from the hand-made structure.
  ASSERT_FALSE(within);
  EXPECT_EQ(within.error().kind, Kind::BadPassphrase);
}

// Keys longer than the signature check reads could never sign: they are
// refused at load, before the costly key checks.
TEST(LoadIdentity, LongRsaKeysAreRefusedBeforeTheirChecks) {
  // This certificate holds a P-256 key and matches none of the RSA keys below; the two are linked
  // only by the shared key id.
  const Bytes& cert = identity_of(KeyKind::P256).cert_der;
  // 4097 and 4096 pin the limit from both sides. The different kind for 4096 shows that the key
  // got past the size test.
  const std::pair<std::size_t, Kind> cases[] = {
      {16384, Kind::KeyTooLarge},
      {8192, Kind::KeyTooLarge},
      {6144, Kind::KeyTooLarge},
      {4097, Kind::KeyTooLarge},
      // Not too long: checked, and these parts are no key.
      {4096, Kind::UnsupportedKeyType},
  };
  for (const auto& [bits, expected] : cases) {
    auto r = load_identity(p12::key_and_certificate(p12::rsa_pkcs8_of_bits(bits), cert),
                           SecretString("secret"));
    ASSERT_FALSE(r) << bits;
    EXPECT_EQ(r.error().kind, expected) << bits;
  }
}

// One attribute in a set of its own. The caller picks the string tag, and the length comes from
// the view, so values may contain zero bytes.
Bytes rdn(std::string_view oid, std::uint8_t tag, std::string_view value) {
  const Bytes v = der::small_tlv(
      tag, std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
  return der::set_of({der::sequence({der::oid(oid), v})});
}

TEST(RenderName, CommonNameThenRfc4514) {
  const Bytes c = rdn("2.5.4.6", der::kPrintableString, "ES");
  const Bytes o = rdn("2.5.4.10", der::kUtf8String, "Ejemplo");
  const Bytes cn = rdn("2.5.4.3", der::kUtf8String, "Prueba Firma");
  // The explicit length keeps the leading zero byte, at which a plain C string would end. The two
  // bytes 00 41 are "A" in a BMPString.
  const Bytes bmp_cn = rdn("2.5.4.3", 0x1E, std::string("\0A", 2));
  // Needs three escapes at once: a leading #, a comma and a trailing space.
  const Bytes odd = rdn("2.5.4.10", der::kUtf8String, "#a,b ");
  struct Case {
    Bytes name;
    std::string rendered;
  };
  // A readable common name is returned alone. Otherwise the parts are listed last first, so C, O
  // becomes O, C. The BMPString name is not used as a common name and appears as the hex of its
  // whole DER: tag 1e, length 02, bytes 0041.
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
  // Checking the nonce separately tells a wrong derivation apart from a wrong signature
  // computation.
  EXPECT_EQ(detail::rfc6979_nonce(signer::KeyKind::P256, x, digest),
            hex_bytes("A6E3C57DD01ABE90086538398355DD4C3B17AA873382B0F24D6129493D8AAD60"));
  auto sig = detail::ecdsa_sign(signer::KeyKind::P256, x, digest);
  ASSERT_TRUE(sig);
  // A signature is the DER sequence of r and s. Both begin with a byte above 7F (EF and F7), so as
  // positive integers they each need a leading zero byte, which this vector therefore covers.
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
    // Covers both blank rules: a text with content keeps its outer spaces, while one made only of
    // spaces produces no entry. The fixed time is also what lets the second signing below match
    // the first.
    const CertSignRequest request{
        .reason = "  Approved  ", .location = " ", .signing_time = 1700000000};
    auto out = sign_pdf(pdf, id, request);
    ASSERT_TRUE(out) << out.error().message;
    // The original bytes must stay untouched at the front; signing only appends.
    EXPECT_TRUE(std::equal(pdf.begin(), pdf.end(), out->begin()));
    // Searching just the appended part ensures that a match cannot come from the original
    // document.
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

// Both certificates are for RSA 2048 keys, so comparing key kinds would not notice the swap; the
// signature has to be checked against the certificate's key.
TEST(SignPdf, CertificateOfAnotherKeyIsAMismatch) {
  SigningIdentity id = loaded(KeyKind::Rsa2048);
  id.certificate_der = maker().self_signed(KeyKind::Rsa2048).cert_der;
  auto out = sign_pdf(testing::simple_pdf(1), id, {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, Kind::SignatureMismatch);
}

TEST(SignPdf, LargeChainsRetryWithALargerHole) {
  // Makes a certificate of a chosen bulk by padding its comment with size letters. The size is
  // part of the file names, so the two calls do not overwrite each other.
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
  // This certificate did not issue the leaf; it is there for its weight, over 20000 bytes to be
  // carried in the signature.
  id.chain_der.push_back(with_comment(20000));
  auto out = sign_pdf(testing::simple_pdf(1), id, {});
  ASSERT_TRUE(out) << out.error().message;
  // The second attempt reserved 32768 bytes: 65536 hex digits.
  const std::string text(out->begin(), out->end());
  // Takes the last /Contents in the file, then the hex string after it. Subtracting 1 leaves out
  // the opening bracket, so only the digits are counted, two for each reserved byte.
  const std::size_t open = text.find('<', text.rfind("/Contents"));
  EXPECT_EQ(text.find('>', open) - open - 1, 65536u);
  auto pdfsig = testing::run_command("pdfsig '" + testing::write_temp(*out) + "' 2>&1");
  EXPECT_NE(pdfsig.output.find("Signature is Valid."), std::string::npos) << pdfsig.output;

  // Added to the first one, so the chain now exceeds 60000 bytes, well past the 32768 of the
  // second attempt.
  id.chain_der.push_back(with_comment(40000));
  auto too_big = sign_pdf(testing::simple_pdf(1), id, {});
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().kind, Kind::ChainTooLarge);
  // The reported size is that of the second attempt, so no larger hole was tried after it.
  EXPECT_NE(too_big.error().message.find("solo se reservaron 32768"), std::string::npos)
      << too_big.error().message;
}

}  // namespace
}  // namespace zv::signer
