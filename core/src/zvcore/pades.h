// PAdES signing in two phases. begin() writes an incremental update holding a
// signature dictionary with a fixed-width /ByteRange and a zero-filled
// /Contents hole, patches the real byte range in and digests the covered
// bytes; tbs() gives the DER of the signed attributes, which the caller signs
// with its own key; set_signature() takes the signature back and finish()
// writes the CMS SignedData into the hole. The private key never enters the
// session.
//
//   auto session = pades::SigningSession::begin(pdf, std::move(options));
//   auto tbs = session->tbs();
//   session->set_signature(sign(*tbs));
//   auto signed_pdf = session->finish();
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvcore/types.h"

namespace zv::pades {

inline constexpr std::size_t kDefaultContentsSize = 16384;
inline constexpr std::size_t kMinContentsSize = 2048;
inline constexpr std::size_t kMaxContentsSize = 262144;
// The largest number the fixed-width /ByteRange holds.
inline constexpr std::uint64_t kMaxByteRangeNumber = 9999999999ull;

struct PadesPlacement {
  std::uint32_t page = 1;  // 1-based
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

struct PadesOptions {
  Bytes signer_cert;  // DER
  std::vector<Bytes> chain;
  std::optional<std::string> reason;
  std::optional<std::string> location;
  std::optional<std::string> contact_info;
  std::optional<std::string> name;
  std::optional<std::string> field_name;
  std::optional<PadesPlacement> visible;
  std::size_t contents_size = 0;  // 0: kDefaultContentsSize
  std::int64_t signing_time = 0;  // seconds since 1970; 0: now
  bool is_ecdsa = false;
};

// What the CMS needs of a decoded certificate, copied from its encoding.
struct Certificate {
  Bytes der;
  Bytes issuer_name;  // the Name, DER, as stored
  Bytes serial;       // the INTEGER, DER, as stored
};

enum class SessionPhase : std::uint8_t {
  Prepared = 0,
  TbsIssued = 1,
  SignatureSet = 2,
  Finished = 3
};

class SigningSession {
 public:
  static Result<SigningSession> begin(std::span<const std::uint8_t> pdf, PadesOptions options);

  // The DER of the signed attributes (a SET OF, first byte 0x31); the same
  // bytes on every call.
  Result<std::span<const std::uint8_t>> tbs();
  Status set_signature(std::span<const std::uint8_t> signature);
  // The signed PDF, moved out of the session.
  Result<Bytes> finish();

  SessionPhase phase() const { return phase_; }
  const Bytes& pdf() const { return pdf_; }
  std::size_t contents_offset() const { return contents_offset_; }
  std::size_t contents_hex_len() const { return contents_hex_len_; }
  const std::array<std::uint64_t, 4>& byte_range() const { return byte_range_; }
  const std::array<std::uint8_t, 32>& digest() const { return digest_; }
  const PadesOptions& options() const { return options_; }

 private:
  SigningSession() = default;

  Certificate signer_;
  PadesOptions options_;
  std::vector<Certificate> chain_;
  Bytes pdf_;
  std::size_t contents_offset_ = 0;
  std::size_t contents_hex_len_ = 0;
  std::array<std::uint64_t, 4> byte_range_{};
  std::array<std::uint8_t, 32> digest_{};
  std::optional<Bytes> signed_attrs_;  // the attributes' contents, without the SET header
  std::optional<Bytes> tbs_der_;
  std::optional<Bytes> signature_;
  SessionPhase phase_ = SessionPhase::Prepared;
};

// ---- byte range and hole ---------------------------------------------------

struct ContentsHole {
  std::size_t offset = 0;   // of the "<"
  std::size_t hex_len = 0;  // digits between "<" and ">"
};

// Both look only at the increment, from increment_start on.
Result<ContentsHole> find_contents_hole(std::span<const std::uint8_t> written,
                                        std::size_t increment_start, std::size_t contents_size);
Result<std::array<std::uint64_t, 4>> patch_byte_range(Bytes& written, std::size_t increment_start,
                                                      std::size_t contents_offset,
                                                      std::size_t contents_hex_len);
std::array<std::uint8_t, 32> covered_digest(std::span<const std::uint8_t> written,
                                            const std::array<std::uint64_t, 4>& range);

// ---- certificates and texts -----------------------------------------------------

// Exactly one X.509 certificate in DER. InvalidArgument "{label} no es un
// certificado X.509 DER válido: {reason}".
Result<Certificate> parse_certificate(std::span<const std::uint8_t> der, std::string_view label);
Result<std::vector<Certificate>> parse_chain(std::span<const Bytes> chain);

// A text as a PDF string token: ASCII as a literal string, or as a hex
// string when it holds "/"; anything else as FE FF UTF-16BE in hex. No raw
// "/" ever reaches the increment this way.
std::string text_object(std::string_view text);

// "D:YYYYMMDDHHmmSSZ00'00'" in UTC for seconds since 1970 (negative ones
// included, proleptic Gregorian calendar).
std::string pdf_date(std::int64_t seconds);

}  // namespace zv::pades
