// Reading a signing identity from a PKCS#12 file. The safes and bags are
// walked here rather than through the library's one-call parser, which takes
// any one key, refuses files without a MAC and reports a wrong passphrase of
// PKCS#12 PBE and PBES2 alike: the schemes are told apart by their OIDs, and
// iteration counts, one by one and added up, are checked before any key is
// derived.
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>

#include "zvcore/pades/der.h"
#include "zvlogic/signer.h"
#include "zvlogic/signer/ossl.h"

namespace zv::signer {
namespace {

using Error = CertSignError;
using Kind = CertSignError::Kind;

// Turns the bytes of a PKCS#12 file and a passphrase into a SigningIdentity. load_identity drives
// the work: read_pkcs12 parses the container, charges a WorkBudget, checks the MAC and gathers
// keys and certificates into a Contents; chain_for then finds the certificates for the chosen key,
// and key_from_pkcs8 checks the key and converts it. Helpers report a Kind or an empty result,
// which load_identity wraps through failure. The library's error queue is shared state: the MAC
// check and decrypt_failure read it to tell a wrong passphrase from a damaged file, so it must be
// empty before parsing and untouched between a failing call and its classification.
std::unexpected<Error> failure(Kind kind) {
  ERR_clear_error();
  return std::unexpected(Error{kind, {}});
}

// RC2 and the other algorithms of older exports live in the legacy provider,
// which needs the default one loaded explicitly beside it.
// They are unloaded at exit, before the library's own clean-up.
struct Providers {
  // A provider that does not load leaves a null pointer here and no error for the caller;
  // algorithms it would supply then fail later, at the MAC or at decryption.
  Providers()
      : legacy(OSSL_PROVIDER_load(nullptr, "legacy")),
        fallback(OSSL_PROVIDER_load(nullptr, "default")) {}
  ~Providers() {
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (fallback) OSSL_PROVIDER_unload(fallback);
  }
  // A copy would unload each provider a second time.
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;
  OSSL_PROVIDER* legacy;
  OSSL_PROVIDER* fallback;
};

// The function-local static is built on the first call, once even with several threads, so
// read_pkcs12 can call this for each load at no real cost.
void load_providers() {
  static const Providers providers;
}

// The final argument 1 asks for dotted digits rather than a registered name, which is_pkcs12_pbe
// needs for its prefix test. An object that cannot be written gives an empty string.
std::string oid_of(const ASN1_OBJECT* obj) {
  char buf[128];
  const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
  // OBJ_obj2txt returns the length the full text needs, even when it was cut to fit. The minimum
  // keeps the read inside buf: an OID of 200 characters yields its first 127.
  return n > 0 ? std::string(buf, static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1))) : "";
}

bool is_pkcs12_pbe(const X509_ALGOR* alg) {
  const ASN1_OBJECT* obj = nullptr;
  X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
  // The closing dot makes this a match on whole arcs: 1.2.840.113549.1.12.1.3 passes, while
  // 1.2.840.113549.1.12.10.1, a bag type, does not.
  return oid_of(obj).starts_with("1.2.840.113549.1.12.1.");
}

std::uint64_t integer_value(const ASN1_INTEGER* i) {
  // The MAC's iteration count is optional and defaults to 1 in PKCS#12, so an absent integer
  // counts as one iteration.
  if (!i) return 1;
  std::uint64_t v = 0;
  // A negative number or one wider than 64 bits becomes the largest value, so that it compares
  // above a smaller cap in WorkBudget::take instead of passing as a small count.
  if (ASN1_INTEGER_get_uint64(&v, i) != 1) return UINT64_MAX;
  return v;
}

// The iteration count of a password-based encryption algorithm (PKCS#12
// PBE or PBES2 with PBKDF2); none for a form that cannot be read.
std::optional<std::uint64_t> iterations(const X509_ALGOR* alg) {
  const ASN1_OBJECT* obj = nullptr;
  int ptype = 0;
  const void* pval = nullptr;
  X509_ALGOR_get0(&obj, &ptype, &pval, alg);
  // PBE and PBES2 both keep their parameters in a SEQUENCE; with anything else there is no count
  // to read, and the budget refuses an empty count.
  if (ptype != V_ASN1_SEQUENCE || !pval) return std::nullopt;
  ASN1_TYPE* param = const_cast<ASN1_TYPE*>(alg->parameter);
  if (OBJ_obj2nid(obj) == NID_pbes2) {
    auto* pbe2 =
        static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), param));
    if (!pbe2) return std::nullopt;
    std::optional<std::uint64_t> out;
    // Another key derivation, such as scrypt, leaves out empty. WorkBudget::take then returns
    // false, so the file is turned down before that derivation is run.
    if (OBJ_obj2nid(pbe2->keyfunc->algorithm) == NID_id_pbkdf2) {
      auto* kdf = static_cast<PBKDF2PARAM*>(
          ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
      if (kdf) {
        out = integer_value(kdf->iter);
        PBKDF2PARAM_free(kdf);
      }
    }
    PBE2PARAM_free(pbe2);
    return out;
  }
  // Every algorithm other than PBES2 is read as a salt and an iteration count; one whose
  // parameters have another shape fails to unpack and yields no count.
  auto* pbe = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), param));
  if (!pbe) return std::nullopt;
  const std::uint64_t out = integer_value(pbe->iter);
  PBEPARAM_free(pbe);
  return out;
}

// A decryption failure: a wrong passphrase shows as bad padding, which only
// the PKCS#12 schemes report as such.
Kind decrypt_failure(const X509_ALGOR* alg) {
  bool bad_padding = false;
  // The whole queue is drained because one failure can push several errors and the padding error
  // need not be the last. This also leaves the queue empty for the next call.
  for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
    const int reason = ERR_GET_REASON(e);
    if (reason == EVP_R_BAD_DECRYPT || reason == PKCS12_R_PKCS12_CIPHERFINAL_ERROR) {
      bad_padding = true;
    }
  }
  return bad_padding && is_pkcs12_pbe(alg) ? Kind::BadPassphrase : Kind::ImportFailed;
}

// The key-derivation work left to one load, in iterations.
class WorkBudget {
 public:
  // False when count is unreadable, above the cap of one count, or more than
  // what is left; otherwise the work is taken.
  bool take(std::optional<std::uint64_t> count) {
    // Comparing with left_ before subtracting keeps the unsigned value from wrapping. With 500
    // left, a count of 200 leaves 300, and a following count of 400 is refused and still leaves
    // 300.
    if (!count || *count > kMaxIterations || *count > left_) return false;
    left_ -= *count;
    return true;
  }

 private:
  // read_pkcs12 holds one budget for the whole load, so the MAC, the encrypted parts and the
  // shrouded keys all draw on this same number.
  std::uint64_t left_ = kMaxTotalIterations;
};

// A decrypted key that may become the identity. read_bags stores it with a non-empty local_key_id,
// which chain_for matches against the certificates, and a name by which load_identity chooses
// among several keys.
struct KeyEntry {
  std::string name;
  Bytes local_key_id;
  ossl::P8Ptr p8;
};

// Both lists keep the order of the file, which settles ties: chain_for takes the first certificate
// that matches. The certificates are owned here, and chain_for works with raw pointers into them,
// so this object must outlive that call.
struct Contents {
  std::vector<KeyEntry> keys;
  std::vector<std::pair<Bytes, ossl::X509Ptr>> certs;  // local key id (may be empty), cert
};

// Copies the octets, since the attribute belongs to its bag and goes away with it. A missing
// attribute or one of another type gives empty bytes, which read_bags takes as no identifier.
Bytes octets_of(const ASN1_TYPE* t) {
  if (!t || t->type != V_ASN1_OCTET_STRING) return {};
  const ASN1_OCTET_STRING* s = t->value.octet_string;
  return Bytes(s->data, s->data + s->length);
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// The key inside a plain key bag belongs to the bag, which is freed at the end of each part, so it
// is encoded and decoded again to get an object of our own. Null means that either step failed.
ossl::P8Ptr copy_of(const PKCS8_PRIV_KEY_INFO* p8) {
  if (!p8) return nullptr;
  unsigned char* der = nullptr;
  const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
  if (n <= 0) return nullptr;
  // d2i moves the pointer it is given forward, so it gets p, and der keeps the start of the buffer
  // for the free below.
  const unsigned char* p = der;
  ossl::P8Ptr out(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, n));
  // The buffer holds the private key unencrypted, so it is wiped as it is freed.
  OPENSSL_clear_free(der, static_cast<std::size_t>(n));
  return out;
}

// Bounds the recursion over nested safe contents. Depth starts at 0, so levels 0 to 4 are walked
// and a fifth nesting makes read_bags fail the file.
constexpr int kMaxBagDepth = 4;

// The result points into the bag and is valid as long as the bag is.
const X509_ALGOR* shrouded_key_algorithm(const PKCS12_SAFEBAG* bag) {
  const X509_ALGOR* alg = nullptr;
  X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
  return alg;
}

// Takes the work of the shrouded keys among bags (nested ones too) from the
// budget; false when it does not cover them.
bool take_key_work(const STACK_OF(PKCS12_SAFEBAG) * bags, WorkBudget& budget, int depth) {
  if (depth > kMaxBagDepth) return true;  // read_bags refuses the file
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_pkcs8ShroudedKeyBag:
        // One key with an unreadable or excessive count fails the whole file, even when another
        // key in it would do.
        if (!budget.take(iterations(shrouded_key_algorithm(bag)))) return false;
        break;
      case NID_safeContentsBag:
        if (!take_key_work(PKCS12_SAFEBAG_get0_safes(bag), budget, depth + 1)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

// Appends the keys and certificates of bags to out and returns the first failure, or nothing on
// success. Shrouded keys are decrypted here without a look at the budget, so take_key_work must
// have covered the same bags first. Entries gathered before a failure stay in out; read_pkcs12
// drops them with the error.
std::optional<Kind> read_bags(const STACK_OF(PKCS12_SAFEBAG) * bags, const SecretString& pass,
                              Contents& out, int depth) {
  if (depth > kMaxBagDepth) return Kind::ImportFailed;
  const int passlen = static_cast<int>(pass.size());
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    const Bytes id = octets_of(PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID));
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
      case NID_pkcs8ShroudedKeyBag: {
        ossl::P8Ptr p8;
        if (PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag) {
          p8 = copy_of(PKCS12_SAFEBAG_get0_p8inf(bag));
        } else {
          // Its work was taken from the budget with the bags that hold it.
          const X509_SIG* sig = PKCS12_SAFEBAG_get0_pkcs8(bag);
          const X509_ALGOR* alg = shrouded_key_algorithm(bag);
          p8.reset(PKCS8_decrypt(sig, pass.c_str(), passlen));
          // This comes before the test for a local key identifier, so a shrouded key that would be
          // skipped for lacking one still fails the file when it cannot be decrypted.
          if (!p8) return decrypt_failure(alg);
        }
        // Reached with null from the plain key branch, when copy_of could not copy the key; the
        // shrouded branch has already returned.
        if (!p8) return Kind::ImportFailed;
        // A key without a local key identifier is no identity.
        if (id.empty()) break;
        std::string name;
        if (char* friendly = PKCS12_get_friendlyname(bag)) {
          name = friendly;
          OPENSSL_free(friendly);
        } else {
          // Without a friendly name the identifier in hex stands in, so the choice by name in
          // load_identity still has something to order by: bytes 01 a0 give "01a0".
          name = hex(id);
        }
        out.keys.push_back({std::move(name), id, std::move(p8)});
        break;
      }
      case NID_certBag: {
        // A certificate of another type is passed over, not treated as damage.
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
        // The get1 call hands over a certificate we own, so it outlives the bags.
        ossl::X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
        if (!cert) return Kind::ImportFailed;
        // Certificates without an identifier are kept too: chain_for looks up issuers by subject
        // name and needs no identifier for them.
        out.certs.emplace_back(id, std::move(cert));
        break;
      }
      case NID_safeContentsBag:
        if (auto e = read_bags(PKCS12_SAFEBAG_get0_safes(bag), pass, out, depth + 1)) return e;
        break;
      // Other bags, such as those with revocation lists, are ignored and do not fail the file.
      default:
        break;
    }
  }
  return std::nullopt;
}

using SafesPtr = std::unique_ptr<STACK_OF(PKCS7), decltype([](STACK_OF(PKCS7) * safes) {
                                   // Frees the elements along with the stack that holds them.
                                   sk_PKCS7_pop_free(safes, PKCS7_free);
                                 })>;
using BagsPtr =
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), decltype([](STACK_OF(PKCS12_SAFEBAG) * bags) {
                      sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
                    })>;

// Null when the encrypted part lacks its inner structure. take_visible_work refuses such a file,
// so later steps can rely on an algorithm being there.
const X509_ALGOR* encrypted_safe_algorithm(const PKCS7* p7) {
  return p7->d.encrypted && p7->d.encrypted->enc_data ? p7->d.encrypted->enc_data->algorithm
                                                      : nullptr;
}

// Takes the work the file shows before anything is decrypted: the MAC, the
// encrypted parts and the shrouded keys of the plain parts. A plain part
// that does not unpack counts nothing here; reading it fails later.
bool take_visible_work(PKCS12* p12, STACK_OF(PKCS7) * safes, WorkBudget& budget) {
  if (PKCS12_mac_present(p12)) {
    const ASN1_INTEGER* iter = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iter, p12);
    // A MAC that omits its count leaves iter null, which integer_value turns into 1.
    if (!budget.take(integer_value(iter))) return false;
  }
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes, i);
    switch (OBJ_obj2nid(p7->type)) {
      case NID_pkcs7_data:
        // The part is unpacked here just to count its keys and is freed again at the end of the
        // if; read_pkcs12 unpacks it a second time to read it.
        if (BagsPtr bags{PKCS12_unpack_p7data(p7)}; bags && !take_key_work(bags.get(), budget, 0)) {
          return false;
        }
        break;
      case NID_pkcs7_encrypted: {
        const X509_ALGOR* alg = encrypted_safe_algorithm(p7);
        // This covers the outer encryption alone. Shrouded keys inside cannot be seen yet, so
        // read_pkcs12 charges them once the part is decrypted.
        if (!alg || !budget.take(iterations(alg))) return false;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

std::expected<Contents, Kind> read_pkcs12(std::span<const std::uint8_t> bytes,
                                          const SecretString& pass) {
  load_providers();
  // Errors left by earlier library calls would make a mismatched MAC below look like one that
  // could not be computed.
  ERR_clear_error();
  const unsigned char* p = bytes.data();
  ossl::P12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
  if (!p12) return std::unexpected(Kind::ImportFailed);
  SafesPtr safes{PKCS12_unpack_authsafes(p12.get())};
  if (!safes) return std::unexpected(Kind::ImportFailed);
  WorkBudget budget;
  // Must stay ahead of the MAC check and of each decryption, since both run the key derivations
  // whose cost is being limited.
  if (!take_visible_work(p12.get(), safes.get(), budget)) {
    return std::unexpected(Kind::ImportFailed);
  }
  const int passlen = static_cast<int>(pass.size());
  // A file without a MAC goes straight on to decryption, where a wrong passphrase can still show
  // through decrypt_failure.
  if (PKCS12_mac_present(p12.get()) && !PKCS12_verify_mac(p12.get(), pass.c_str(), passlen)) {
    // A MAC that does not match leaves no error behind; one that cannot
    // be computed (an unknown algorithm) does.
    return std::unexpected(ERR_peek_last_error() == 0 ? Kind::BadPassphrase : Kind::ImportFailed);
  }
  Contents contents;
  std::optional<Kind> failed;
  for (int i = 0; i < sk_PKCS7_num(safes.get()) && !failed; ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
    BagsPtr bags;
    switch (OBJ_obj2nid(p7->type)) {
      case NID_pkcs7_data:
        bags.reset(PKCS12_unpack_p7data(p7));
        if (!bags) failed = Kind::ImportFailed;
        break;
      case NID_pkcs7_encrypted: {
        // Not null here, because take_visible_work has already refused an encrypted part without
        // an algorithm.
        const X509_ALGOR* alg = encrypted_safe_algorithm(p7);
        bags.reset(PKCS12_unpack_p7encdata(p7, pass.c_str(), passlen));
        if (!bags) {
          failed = decrypt_failure(alg);
        } else if (!take_key_work(bags.get(), budget, 0)) {
          // The keys inside add to the work taken for the visible parts.
          failed = Kind::ImportFailed;
        }
        break;
      }
      // A part that is neither plain data nor password-encrypted, such as one enveloped for a
      // public key, fails the load.
      default:
        failed = Kind::ImportFailed;
    }
    // By now the shrouded keys in bags are paid for: those of plain parts by take_visible_work,
    // those of encrypted parts just above.
    if (bags && !failed) failed = read_bags(bags.get(), pass, contents, 0);
  }
  if (failed) return std::unexpected(*failed);
  return contents;
}

// With a null out pointer the library allocates the buffer, which is copied and freed. Empty bytes
// mean that encoding failed.
Bytes der_of(X509* cert) {
  unsigned char* out = nullptr;
  const int n = i2d_X509(cert, &out);
  if (n <= 0) return {};
  Bytes bytes(out, out + n);
  OPENSSL_free(out);
  return bytes;
}

// The certificate of the key, then its issuers among the file's
// certificates, by name.
std::vector<Bytes> chain_for(const KeyEntry& key, const Contents& contents) {
  std::vector<Bytes> chain;
  X509* current = nullptr;
  // The first certificate with the key's identifier wins. If there is none, current stays null,
  // the chain is empty and load_identity reports NoIdentityInFile.
  for (const auto& [id, cert] : contents.certs) {
    if (id == key.local_key_id) {
      current = cert.get();
      break;
    }
  }
  std::vector<X509*> used;
  // Leaving out used certificates ends loops between names: if A names B as issuer and B names A,
  // the chain is A, B and then stops. The bound of 16 limits the length in any case.
  while (current && used.size() < 16) {
    chain.push_back(der_of(current));
    used.push_back(current);
    // A certificate that names itself as issuer is the top; it was added above, so a root found in
    // the file is part of the chain.
    if (X509_NAME_cmp(X509_get_issuer_name(current), X509_get_subject_name(current)) == 0) break;
    X509* next = nullptr;
    for (const auto& [id, cert] : contents.certs) {
      if (std::find(used.begin(), used.end(), cert.get()) != used.end()) continue;
      if (X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(current)) == 0) {
        next = cert.get();
        break;
      }
    }
    current = next;
  }
  return chain;
}

std::optional<std::uint64_t> not_after_of(X509* cert) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm) != 1) return std::nullopt;
  // timegm reads the fields as UTC, as certificate times are; mktime would shift them by the local
  // time zone.
  const std::time_t t = timegm(&tm);
  // The result is unsigned, so a date before 1970 becomes 0 rather than wrapping to a huge value.
  return t < 0 ? 0 : static_cast<std::uint64_t>(t);
}

Bytes name_der(const X509_NAME* name) {
  unsigned char* out = nullptr;
  const int n = i2d_X509_NAME(name, &out);
  if (n <= 0) return {};
  Bytes bytes(out, out + n);
  OPENSSL_free(out);
  return bytes;
}

// ---- keys ---------------------------------------------------------------------

std::expected<SigningKey, Kind> rsa_key(std::span<const std::uint8_t> key) {
  const unsigned char* p = key.data();
  ossl::PkeyPtr pkey(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(key.size())));
  if (!pkey) return std::unexpected(Kind::UnsupportedKeyType);
  // The size is tested before the checks below, because their cost grows steeply with the length
  // of the key.
  if (EVP_PKEY_get_bits(pkey.get()) > kMaxRsaBits) return std::unexpected(Kind::KeyTooLarge);
  ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  // The private check looks at the private part, and the pairwise check at whether it matches the
  // public one; failing either makes the key unusable.
  if (!ctx || EVP_PKEY_private_check(ctx.get()) != 1 || EVP_PKEY_pairwise_check(ctx.get()) != 1) {
    return std::unexpected(Kind::UnsupportedKeyType);
  }
  SigningKey out;
  out.kind = KeyKind::Rsa;
  // release hands the key to the shared pointer, so copies of a SigningKey share one EVP_PKEY,
  // freed with the last of them.
  out.rsa = std::shared_ptr<EVP_PKEY>(pkey.release(), EVP_PKEY_free);
  return out;
}

// A well-formed SEC1 point encoding for a field of field_bytes.
bool sec1_well_formed(std::span<const std::uint8_t> point, std::size_t field_bytes) {
  // For P-256 the accepted lengths are 33 bytes after 02 or 03 and 65 after 04 or 05; for P-384
  // they are 49 and 97. The hybrid forms 06 and 07 are refused.
  if (point.empty()) return false;
  switch (point[0]) {
    // The point at infinity is a single byte. It passes here, but ec_key then refuses it, since
    // the point it derives from a valid scalar is not infinity.
    case 0x00:
      return point.size() == 1;
    case 0x02:
    case 0x03:
      return point.size() == 1 + field_bytes;
    case 0x04:
    case 0x05:
      return point.size() == 1 + 2 * field_bytes;
    default:
      return false;
  }
}

std::optional<SigningKey> ec_key(std::span<const std::uint8_t> key, bool p384) {
  const std::size_t size = p384 ? 48 : 32;
  // ECPrivateKey ::= SEQUENCE { version 1, privateKey OCTET STRING,
  //                             [0] parameters OPTIONAL, [1] publicKey OPTIONAL }
  auto seq = der::expect(key, der::kSequence);
  if (!seq) return std::nullopt;
  auto body = seq->contents;
  auto version = der::expect(body, der::kInteger);
  if (!version || version->contents.size() != 1 || version->contents[0] != 1) return std::nullopt;
  auto priv = der::expect(body, der::kOctetString);
  // Some writers drop leading zeros, so a private value shorter than the field is accepted, down
  // to 24 bytes; a longer one is not.
  if (!priv || priv->contents.size() < 24 || priv->contents.size() > size) return std::nullopt;
  std::optional<std::span<const std::uint8_t>> given_public;
  while (!body.empty()) {
    auto e = der::read(body);
    if (!e) return std::nullopt;
    // Other elements, such as the optional parameters, are read past without being used: the curve
    // is settled by the PKCS#8 algorithm, through p384.
    if (e->tag == 0xA1) {
      auto inner = e->contents;
      auto bits = der::expect(inner, der::kBitString);
      // The first content byte of a BIT STRING counts its unused bits, which must be 0 for a point
      // made of whole bytes.
      if (!bits || bits->contents.empty() || bits->contents[0] != 0) return std::nullopt;
      given_public = bits->contents.subspan(1);
    }
  }
  // Pads on the left to the field size: a private value of 31 bytes on P-256 gets one leading
  // zero.
  Bytes scalar(size - priv->contents.size(), 0);
  scalar.insert(scalar.end(), priv->contents.begin(), priv->contents.end());

  ossl::GroupPtr group(EC_GROUP_new_by_curve_name(ossl::curve_nid(p384)));
  ossl::BnCtxPtr ctx(BN_CTX_new());
  ossl::BnPtr d(BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
  OPENSSL_cleanse(scalar.data(), scalar.size());
  if (!group || !ctx || !d) return std::nullopt;
  const BIGNUM* n = EC_GROUP_get0_order(group.get());
  // A private scalar has to lie between 1 and n - 1, where n is the order of the curve.
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), n) >= 0) return std::nullopt;
  ossl::PointPtr q(EC_POINT_new(group.get()));
  // Computes q = d·G. The public point is derived from the scalar, so the one in the file serves
  // merely as a cross-check.
  if (!q || EC_POINT_mul(group.get(), q.get(), d.get(), nullptr, nullptr, ctx.get()) != 1) {
    return std::nullopt;
  }
  if (given_public) {
    if (!sec1_well_formed(*given_public, size)) return std::nullopt;
    ossl::PointPtr given(EC_POINT_new(group.get()));
    if (!given ||
        EC_POINT_oct2point(group.get(), given.get(), given_public->data(), given_public->size(),
                           ctx.get()) != 1 ||
        EC_POINT_cmp(group.get(), given.get(), q.get(), ctx.get()) != 0) {
      return std::nullopt;
    }
  }
  SigningKey out;
  out.kind = p384 ? KeyKind::P384 : KeyKind::P256;
  Bytes fixed(size);
  // Writes the number back at full width with leading zeros, because detail::ecdsa_sign refuses a
  // scalar whose length is not exactly that of the curve.
  BN_bn2binpad(d.get(), fixed.data(), static_cast<int>(size));
  out.scalar = SecretString(std::string_view(reinterpret_cast<const char*>(fixed.data()), size));
  OPENSSL_cleanse(fixed.data(), fixed.size());
  out.public_point.resize(1 + 2 * size);
  EC_POINT_point2oct(group.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, out.public_point.data(),
                     out.public_point.size(), ctx.get());
  return out;
}

// The key, UnsupportedKeyType for any key this signer cannot use, or
// ImportFailed for one too costly to check.
std::expected<SigningKey, Kind> key_from_pkcs8(const PKCS8_PRIV_KEY_INFO* p8) {
  const auto unsupported = std::unexpected(Kind::UnsupportedKeyType);
  const ASN1_OBJECT* alg_obj = nullptr;
  const unsigned char* key = nullptr;
  int key_len = 0;
  const X509_ALGOR* alg = nullptr;
  if (PKCS8_pkey_get0(&alg_obj, &key, &key_len, &alg, p8) != 1 || key_len <= 0) {
    return unsupported;
  }
  int ptype = 0;
  const void* pval = nullptr;
  X509_ALGOR_get0(nullptr, &ptype, &pval, alg);
  const std::span<const std::uint8_t> bytes(key, static_cast<std::size_t>(key_len));
  std::optional<SigningKey> ec;
  switch (OBJ_obj2nid(alg_obj)) {
    case NID_rsaEncryption:
      // RSA parameters must be an explicit NULL; leaving them out is refused as well.
      if (ptype != V_ASN1_NULL) return unsupported;
      return rsa_key(bytes);
    case NID_X9_62_id_ecPublicKey: {
      // The curve has to be given by its OID; parameters that spell the curve out are refused. A
      // named curve other than the two below leaves ec empty.
      if (ptype != V_ASN1_OBJECT) return unsupported;
      const int curve = OBJ_obj2nid(static_cast<const ASN1_OBJECT*>(pval));
      if (curve == NID_X9_62_prime256v1) ec = ec_key(bytes, false);
      if (curve == NID_secp384r1) ec = ec_key(bytes, true);
      break;
    }
    default:
      break;
  }
  if (!ec) return unsupported;
  return std::move(*ec);
}

}  // namespace

SignResult<SigningIdentity> load_identity(std::span<const std::uint8_t> pkcs12,
                                          const SecretString& passphrase) {
  // Checked before parsing, so an oversized input costs nothing more.
  if (pkcs12.size() > kMaxPkcs12Bytes) return failure(Kind::ImportFailed);
  auto contents = read_pkcs12(pkcs12, passphrase);
  if (!contents) return failure(contents.error());
  if (contents->keys.empty()) return failure(Kind::NoIdentityInFile);
  // Names compare byte by byte, so "Zeta" comes before "alpha"; among equal names the first in the
  // file is taken.
  auto first =
      std::min_element(contents->keys.begin(), contents->keys.end(),
                       [](const KeyEntry& a, const KeyEntry& b) { return a.name < b.name; });
  std::vector<Bytes> chain = chain_for(*first, *contents);
  if (chain.empty() || chain.front().empty()) return failure(Kind::NoIdentityInFile);

  SigningIdentity identity;
  identity.certificate_der = std::move(chain.front());
  identity.chain_der.assign(std::make_move_iterator(chain.begin() + 1),
                            std::make_move_iterator(chain.end()));
  // Decoded from the very bytes stored in the identity, so that the names and expiry shown belong
  // to the certificate used for signing.
  const unsigned char* p = identity.certificate_der.data();
  ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(identity.certificate_der.size())));
  if (!cert) return failure(Kind::ImportFailed);
  identity.subject = render_name(name_der(X509_get_subject_name(cert.get())));
  identity.issuer = render_name(name_der(X509_get_issuer_name(cert.get())));
  auto not_after = not_after_of(cert.get());
  if (!not_after) return failure(Kind::ImportFailed);
  identity.not_after = *not_after;

  auto key = key_from_pkcs8(first->p8.get());
  if (!key) return failure(key.error());
  identity.key = std::move(*key);
  ERR_clear_error();
  return identity;
}

}  // namespace zv::signer
