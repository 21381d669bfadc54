// Certificate signing: a signing identity read from a PKCS#12 file, and the
// driver that signs a PDF with it through the core's two-phase PAdES session.
//
//   auto id = signer::load_identity(p12_bytes, passphrase);
//   auto out = signer::sign_pdf(pdf, *id, {.reason = "Approved"});
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvcore/pades.h"
#include "zvcore/secret.h"
#include "zvcore/types.h"

struct evp_pkey_st;

namespace zv::signer {

enum class KeyKind : std::uint8_t { Rsa = 0, P256 = 1, P384 = 2 };

// The private key. An RSA key is held by the crypto library; an EC key as
// its secret scalar (wiped with the key) and public point.
struct SigningKey {
  KeyKind kind = KeyKind::Rsa;
  std::shared_ptr<evp_pkey_st> rsa;
  SecretString scalar;  // big-endian, 32 or 48 bytes
  Bytes public_point;   // uncompressed SEC1
};

struct SigningIdentity {
  SigningKey key;
  Bytes certificate_der;
  std::vector<Bytes> chain_der;  // the issuer first
  std::string subject;
  std::string issuer;
  std::uint64_t not_after = 0;  // seconds since 1970
};

struct CertSignError {
  enum class Kind : std::uint8_t {
    BadPassphrase = 0,
    NoIdentityInFile = 1,
    UnsupportedKeyType = 2,
    ImportFailed = 3,
    SignatureMismatch = 4,
    Message = 5,
    KeyTooLarge = 6,
    KeyTooShort = 7,    // an RSA key too short for a SHA-256 signature
    SigningFailed = 8,  // the key would not compute the signature
    ChainTooLarge = 9,  // the certificates do not fit the signature's room
    Document = 10,      // the PDF itself failed (document_kind says how)
  };
  Kind kind = Kind::ImportFailed;
  // What went wrong in the program's own words, for logs and tests; never
  // shown (the window shows the kind's text).
  std::string message;
  CoreErrorKind document_kind = CoreErrorKind::Parse;  // Document only

  bool operator==(const CertSignError&) const = default;
};

template <class T>
using SignResult = std::expected<T, CertSignError>;

struct CertSignRequest {
  std::optional<std::string> reason;
  std::optional<std::string> location;
  std::int64_t signing_time = 0;  // 0: now
};

// The MAC, PBKDF2 and PKCS#12 PBE iteration counts above this are refused
// before anything is derived.
inline constexpr std::uint64_t kMaxIterations = 1000000;
// The iterations of one load added up (the MAC and every encrypted part and
// key): real exports stay far below, a file of many costly parts is refused.
inline constexpr std::uint64_t kMaxTotalIterations = 4000000;
// Longer RSA keys are refused (KeyTooLarge) when the file is loaded, before
// the key checks: the check of a fresh signature reads public keys of at
// most this size, so a longer key could never sign.
inline constexpr int kMaxRsaBits = 4096;

// A PKCS#12 file larger than this is refused (ImportFailed) without being
// read: a key with its certificate chain takes a few kilobytes.
inline constexpr std::uint64_t kMaxPkcs12Bytes = 4 * 1024 * 1024;

// Reads the identity of the first private key (by entry name) of a PKCS#12
// file. The passphrase is used as typed. Pure: no files, no global state
// beyond the crypto library's providers.
SignResult<SigningIdentity> load_identity(std::span<const std::uint8_t> pkcs12,
                                          const SecretString& passphrase);

// A certificate name for display: its first usable commonName, else the
// RFC 4514 form. name_der is a DER Name.
std::string render_name(std::span<const std::uint8_t> name_der);

// ---- signing ----------------------------------------------------------------------

SignResult<Bytes> sign_pdf(std::span<const std::uint8_t> pdf, const SigningIdentity& identity,
                           const CertSignRequest& request);
pades::PadesOptions signing_options(const SigningIdentity& identity, const CertSignRequest& request,
                                    std::size_t contents_size);
SignResult<Bytes> sign_with_session(std::span<const std::uint8_t> pdf,
                                    const SigningIdentity& identity, pades::PadesOptions options);
// RSASSA-PKCS1-v1_5 or deterministic ECDSA (RFC 6979) over SHA-256 of data.
SignResult<Bytes> sign_digest(const SigningIdentity& identity, std::span<const std::uint8_t> data);

namespace detail {
// ECDSA with an RFC 6979 nonce over a SHA-256 digest; the DER signature.
SignResult<Bytes> ecdsa_sign(KeyKind curve, std::span<const std::uint8_t> scalar,
                             std::span<const std::uint8_t> digest);
// The same nonce the signature uses (for tests against published vectors).
Bytes rfc6979_nonce(KeyKind curve, std::span<const std::uint8_t> scalar,
                    std::span<const std::uint8_t> digest);
}  // namespace detail

}  // namespace zv::signer
