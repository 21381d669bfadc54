// The signing driver: one PAdES session per attempt, the signature made with
// the identity's key and checked against its certificate before it goes in.
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cctype>

#include "zvcore/doc/tokens.h"
#include "zvcore/error.h"
#include "zvcore/pades/der.h"
#include "zvlogic/signer.h"
#include "zvlogic/signer/ossl.h"

namespace zv::signer {
namespace {

using Kind = CertSignError::Kind;

// Signs a PDF with a loaded identity. sign_pdf runs sign_with_session up to twice; each run opens
// a session on the original bytes, signs what the session says is to be signed through
// sign_digest, checks the result with verifies, and then places it and finishes the document. RSA
// goes through the library's signing call, while ECDSA is computed here with a deterministic
// nonce. Errors leave through failure, mismatch or from_core, which clear the library's error
// queue.
std::unexpected<CertSignError> failure(Kind kind, std::string text) {
  ERR_clear_error();
  return std::unexpected(CertSignError{kind, std::move(text)});
}

std::unexpected<CertSignError> mismatch() {
  ERR_clear_error();
  return std::unexpected(CertSignError{Kind::SignatureMismatch, {}});
}

// Carries the core's own kind along with its text; sign_pdf later searches that text to decide on
// a second attempt.
std::unexpected<CertSignError> from_core(const CoreError& e) {
  ERR_clear_error();
  return std::unexpected(CertSignError{Kind::Document, error::fmt(e), e.kind});
}

Bytes sha256(std::span<const std::uint8_t> data) {
  Bytes out(32);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

// This hash drives the nonce derivation alone. The data being signed is hashed with SHA-256 on
// both curves.
const EVP_MD* nonce_hash(KeyKind curve) {
  return curve == KeyKind::P384 ? EVP_sha384() : EVP_sha256();
}

// Joins the parts into one buffer because the one-shot HMAC call takes a single input. That buffer
// can contain the private scalar, so it is wiped before returning.
Bytes hmac(const EVP_MD* md, std::span<const std::uint8_t> key,
           std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes data;
  for (auto p : parts) data.insert(data.end(), p.begin(), p.end());
  Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int n = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &n);
  OPENSSL_cleanse(data.data(), data.size());
  return out;
}

// order points into group, so it is valid only as long as group is.
struct Curve {
  ossl::GroupPtr group;
  const BIGNUM* order = nullptr;
  std::size_t bytes = 0;
};

Curve curve_of(KeyKind kind) {
  Curve c;
  c.group.reset(EC_GROUP_new_by_curve_name(ossl::curve_nid(kind == KeyKind::P384)));
  if (c.group) c.order = EC_GROUP_get0_order(c.group.get());
  c.bytes = kind == KeyKind::P384 ? 48 : 32;
  return c;
}

// The RFC 6979 nonce for a digest shorter than the order: bits2int is the
// digest itself, and bits2octets its value mod n in the order's length.
std::optional<ossl::BnPtr> nonce(const Curve& curve, KeyKind kind,
                                 std::span<const std::uint8_t> scalar,
                                 std::span<const std::uint8_t> digest, BN_CTX* ctx) {
  const EVP_MD* md = nonce_hash(kind);
  const std::size_t hlen = static_cast<std::size_t>(EVP_MD_get_size(md));
  ossl::BnPtr h(BN_bin2bn(digest.data(), static_cast<int>(digest.size()), nullptr));
  // Reduces the digest modulo n in place, giving the value that bits2octets encodes.
  if (!h || BN_nnmod(h.get(), h.get(), curve.order, ctx) != 1) return std::nullopt;
  Bytes h_octets(curve.bytes);
  // Left-pads to the order's length: a 32-byte digest on P-384 becomes 48 bytes with 16 leading
  // zeros.
  BN_bn2binpad(h.get(), h_octets.data(), static_cast<int>(curve.bytes));

  // The start values, the order of the parts and the separator bytes 00 and 01 are fixed by RFC
  // 6979; changing any of them gives different nonces from other implementations.
  Bytes v(hlen, 0x01);
  Bytes k(hlen, 0x00);
  const std::uint8_t zero = 0x00;
  const std::uint8_t one = 0x01;
  k = hmac(md, k, {v, {&zero, 1}, scalar, h_octets});
  v = hmac(md, k, {v});
  k = hmac(md, k, {v, {&one, 1}, scalar, h_octets});
  v = hmac(md, k, {v});
  for (int round = 0; round < 64; ++round) {
    Bytes t;
    // The hash is as long as the order on both curves, 32 or 48 bytes, so one pass fills t.
    while (t.size() < curve.bytes) {
      v = hmac(md, k, {v});
      t.insert(t.end(), v.begin(), v.end());
    }
    t.resize(curve.bytes);
    ossl::BnPtr candidate(BN_bin2bn(t.data(), static_cast<int>(t.size()), nullptr));
    OPENSSL_cleanse(t.data(), t.size());
    // A candidate of zero or not below n is thrown away rather than reduced, since reducing it
    // would make some nonces likelier than others and could expose the key.
    if (candidate && !BN_is_zero(candidate.get()) && BN_cmp(candidate.get(), curve.order) < 0) {
      OPENSSL_cleanse(k.data(), k.size());
      return candidate;
    }
    // After a rejection both k and v move on; otherwise the next round would not follow the
    // sequence the RFC prescribes.
    k = hmac(md, k, {v, {&zero, 1}});
    v = hmac(md, k, {v});
  }
  return std::nullopt;
}

Bytes bn_bytes(const BIGNUM* n) {
  Bytes out(static_cast<std::size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, out.data());
  return out;
}

SignResult<Bytes> rsa_sign(const SigningIdentity& identity, std::span<const std::uint8_t> data) {
  EVP_PKEY* key = identity.key.rsa.get();
  if (!key) return failure(Kind::SigningFailed, "falta la clave RSA");
  // PKCS#1 v1.5 needs 51 bytes for the SHA-256 digest with its header and at least 11 of padding,
  // 62 in all, so a modulus under 62 bytes has no room.
  if (EVP_PKEY_get_size(key) < 62) {
    return failure(Kind::KeyTooShort,
                   "la clave RSA es demasiado corta para una firma PKCS#1 v1.5 con SHA-256");
  }
  // EVP_PKEY_sign takes a finished digest, not the data; naming SHA-256 in the context below makes
  // it add the matching header.
  const Bytes digest = sha256(data);
  ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1) {
    return failure(Kind::SigningFailed, "no se pudo preparar la firma RSA");
  }
  std::size_t length = 0;
  // With no output buffer the call reports the room needed; the second call sets length to what it
  // wrote, and the result is cut to that.
  if (EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) != 1) {
    return failure(Kind::SigningFailed, "no se pudo calcular la firma RSA");
  }
  Bytes out(length);
  if (EVP_PKEY_sign(ctx.get(), out.data(), &length, digest.data(), digest.size()) != 1) {
    return failure(Kind::SigningFailed, "no se pudo calcular la firma RSA");
  }
  out.resize(length);
  return out;
}

// The fresh signature against the certificate's own public key, with the
// scheme the key kind signs with.
bool verifies(const SigningIdentity& identity, std::span<const std::uint8_t> data,
              std::span<const std::uint8_t> signature) {
  const unsigned char* p = identity.certificate_der.data();
  ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(identity.certificate_der.size())));
  if (!cert) return false;
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  if (!key) return false;
  // The certificate's key must be of the same type, and for EC on the same curve, as the signing
  // key before any verification is tried.
  if (identity.key.kind == KeyKind::Rsa) {
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key) > kMaxRsaBits) {
      return false;
    }
  } else {
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
    char group[64] = {};
    std::size_t len = 0;
    if (EVP_PKEY_get_group_name(key, group, sizeof group, &len) != 1) return false;
    const std::string_view want = identity.key.kind == KeyKind::P384 ? "secp384r1" : "prime256v1";
    if (std::string_view(group, len) != want) return false;
  }
  ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) {
    return false;
  }
  // Anything but 1 counts as failure: 0 is a signature that does not match, and a negative value
  // is an error.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(),
                          data.size()) == 1;
}

// Text without any token counts as absent, so signing_options leaves the field out instead of
// writing a blank one.
bool has_visible_text(const std::optional<std::string>& text) {
  return text && !doc::split_tokens(*text).empty();
}

}  // namespace

namespace detail {

// Exposes the nonce on its own, through the same derivation ecdsa_sign uses, as bytes of the
// curve's full width. Empty bytes mean that no nonce was found.
Bytes rfc6979_nonce(KeyKind kind, std::span<const std::uint8_t> scalar,
                    std::span<const std::uint8_t> digest) {
  Curve curve = curve_of(kind);
  ossl::BnCtxPtr ctx(BN_CTX_new());
  auto k = nonce(curve, kind, scalar, digest, ctx.get());
  if (!k) return {};
  Bytes out(curve.bytes);
  BN_bn2binpad(k->get(), out.data(), static_cast<int>(curve.bytes));
  return out;
}

SignResult<Bytes> ecdsa_sign(KeyKind kind, std::span<const std::uint8_t> scalar,
                             std::span<const std::uint8_t> digest) {
  Curve curve = curve_of(kind);
  ossl::BnCtxPtr ctx(BN_CTX_new());
  // The scalar must have the exact width, leading zeros included, because its bytes are hashed
  // into the nonce; a shorter form of the same number would give another nonce.
  if (!curve.group || !ctx || scalar.size() != curve.bytes) {
    return failure(Kind::SigningFailed, "no se pudo preparar la curva de la firma ECDSA");
  }
  ossl::BnPtr d(BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
  ossl::BnPtr e(BN_bin2bn(digest.data(), static_cast<int>(digest.size()), nullptr));
  auto k = nonce(curve, kind, scalar, digest, ctx.get());
  if (!d || !e || !k)
    return failure(Kind::SigningFailed, "no se pudo derivar el nonce de la firma ECDSA");
  ossl::PointPtr r_point(EC_POINT_new(curve.group.get()));
  ossl::BnPtr x(BN_new());
  ossl::BnPtr r(BN_new());
  ossl::BnPtr s(BN_new());
  ossl::BnPtr k_inv(BN_new());
  // The chain stops at the first step that fails, and each step uses results of those before it. A
  // zero r or s is refused, as ECDSA requires; e needs no reduction beforehand because the modular
  // addition does it.
  const bool ok =
      r_point && x && r && s && k_inv &&
      EC_POINT_mul(curve.group.get(), r_point.get(), k->get(), nullptr, nullptr, ctx.get()) == 1 &&
      EC_POINT_get_affine_coordinates(curve.group.get(), r_point.get(), x.get(), nullptr,
                                      ctx.get()) == 1 &&
      BN_nnmod(r.get(), x.get(), curve.order, ctx.get()) == 1 && !BN_is_zero(r.get()) &&
      BN_mod_inverse(k_inv.get(), k->get(), curve.order, ctx.get()) != nullptr &&
      // s = k^-1 (e + r d) mod n
      BN_mod_mul(s.get(), r.get(), d.get(), curve.order, ctx.get()) == 1 &&
      BN_mod_add(s.get(), s.get(), e.get(), curve.order, ctx.get()) == 1 &&
      BN_mod_mul(s.get(), s.get(), k_inv.get(), curve.order, ctx.get()) == 1 &&
      !BN_is_zero(s.get());
  if (!ok) return failure(Kind::SigningFailed, "falló el cálculo de la firma ECDSA");
  // A DER sequence of r and s is the form that verifies passes to the library.
  return der::sequence(
      {der::unsigned_integer(bn_bytes(r.get())), der::unsigned_integer(bn_bytes(s.get()))});
}

}  // namespace detail

// Despite the name, data is the full content to sign: rsa_sign hashes it itself, and the ECDSA
// path hashes it here.
SignResult<Bytes> sign_digest(const SigningIdentity& identity, std::span<const std::uint8_t> data) {
  if (identity.key.kind == KeyKind::Rsa) return rsa_sign(identity, data);
  const auto scalar = identity.key.scalar.view();
  return detail::ecdsa_sign(
      identity.key.kind,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(scalar.data()),
                                    scalar.size()),
      sha256(data));
}

pades::PadesOptions signing_options(const SigningIdentity& identity, const CertSignRequest& request,
                                    std::size_t contents_size) {
  pades::PadesOptions o;
  o.signer_cert = identity.certificate_der;
  o.chain = identity.chain_der;
  if (has_visible_text(request.reason)) o.reason = request.reason;
  if (has_visible_text(request.location)) o.location = request.location;
  o.name = identity.subject;
  o.contents_size = contents_size;
  o.signing_time = request.signing_time;
  o.is_ecdsa = identity.key.kind != KeyKind::Rsa;
  return o;
}

SignResult<Bytes> sign_with_session(std::span<const std::uint8_t> pdf,
                                    const SigningIdentity& identity, pades::PadesOptions options) {
  auto session = pades::SigningSession::begin(pdf, std::move(options));
  if (!session) return from_core(session.error());
  auto tbs_view = session->tbs();
  if (!tbs_view) return from_core(tbs_view.error());
  // Signing and verification both work on this copy, so they see the same bytes.
  const Bytes tbs(tbs_view->begin(), tbs_view->end());
  auto signature = sign_digest(identity, tbs);
  if (!signature) return std::unexpected(signature.error());
  // Runs before the signature is placed, so a key that does not belong to the certificate ends in
  // SignatureMismatch and no document is produced.
  if (!verifies(identity, tbs, *signature)) return mismatch();
  if (auto set = session->set_signature(*signature); !set) return from_core(set.error());
  auto out = session->finish();
  if (!out) return from_core(out.error());
  return std::move(*out);
}

SignResult<Bytes> sign_pdf(std::span<const std::uint8_t> pdf, const SigningIdentity& identity,
                           const CertSignRequest& request) {
  // The first attempt reserves what the session finds enough; certificates
  // that do not fit are tried once more with the largest room.
  auto no_room = [](const CertSignError& e) {
    // Lack of room is recognised by the text of the core's error, in any letter case. If that
    // wording changes, the second attempt and ChainTooLarge silently stop happening.
    if (e.kind != Kind::Document) return false;
    std::string lower = e.message;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("contents_size") != std::string::npos ||
           lower.find("contents size") != std::string::npos;
  };
  auto first = sign_with_session(pdf, identity, signing_options(identity, request, 0));
  // Success, or an error that more room would not cure, is final after one attempt.
  if (first || !no_room(first.error())) return first;
  auto second = sign_with_session(pdf, identity, signing_options(identity, request, 32768));
  // Changes just the kind, so the core's message stays available to the caller.
  if (!second && no_room(second.error())) second.error().kind = Kind::ChainTooLarge;
  return second;
}

}  // namespace zv::signer
