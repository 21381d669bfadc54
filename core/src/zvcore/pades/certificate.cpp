// Certificates as the CMS needs them, and the texts and dates the signature
// dictionary holds.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "zvcore/pades.h"
#include "zvcore/utf8.h"

namespace zv::pades {
namespace {

std::string openssl_reason() {
  // Takes the oldest queued error and drops the rest, so that a later failure is not explained
  // with a leftover of this one.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "codificación DER incorrecta";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Given a null output pointer, the i2d functions allocate the buffer themselves; it is copied and
// freed here. A failed encoding gives empty bytes, which the caller must check.
Bytes encode(int (*i2d)(const void*, unsigned char**), const void* value) {
  unsigned char* out = nullptr;
  const int n = i2d(value, &out);
  if (n <= 0) return {};
  Bytes bytes(out, out + n);
  OPENSSL_free(out);
  return bytes;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 0000-03-01, so that the leap day comes last in a year, in eras of 400 years or
  // 146097 days. Day 0 becomes 719468: era 4, year of era 369, day of year 306, mp 10, which is
  // January 1.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next civil year:
  // 1969 becomes 1970 for day 0.
  if (m <= 2) ++y;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // C++ division truncates toward zero; this rounds down, so -1 / 86400 gives -1 and not 0.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

Result<Certificate> parse_certificate(std::span<const std::uint8_t> der, std::string_view label) {
  auto invalid = [&](const std::string& why) {
    return fail(CoreError::invalid_argument(std::string(label) +
                                            " no es un certificado X.509 DER válido: " + why));
  };
  if (der.empty()) return invalid("está vacío");
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return invalid(openssl_reason());
  // d2i_X509 moves p past what it parsed, so any distance left to the end is trailing data.
  if (p != der.data() + der.size()) return invalid("sobran bytes tras el certificado");
  Certificate out;
  out.der.assign(der.begin(), der.end());
  // The issuer and serial pointers belong to cert and are not freed here; encode copies their DER,
  // which outlives cert.
  out.issuer_name = encode(reinterpret_cast<int (*)(const void*, unsigned char**)>(i2d_X509_NAME),
                           X509_get_issuer_name(cert.get()));
  out.serial = encode(reinterpret_cast<int (*)(const void*, unsigned char**)>(i2d_ASN1_INTEGER),
                      X509_get0_serialNumber(cert.get()));
  if (out.issuer_name.empty() || out.serial.empty()) return invalid(openssl_reason());
  return out;
}

Result<std::vector<Certificate>> parse_chain(std::span<const Bytes> chain) {
  std::vector<Certificate> out;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // Messages number the certificates from 1, and the first bad one ends the parse.
    auto cert =
        parse_certificate(chain[i], "el certificado " + std::to_string(i + 1) + " de la cadena");
    if (!cert) return fail(cert.error());
    out.push_back(std::move(*cert));
  }
  return out;
}

std::string text_object(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto hex = [&](std::string_view bytes) {
    std::string out = "<";
    for (unsigned char c : bytes) {
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    return out + ">";
  };
  if (text.empty()) return "()";
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    std::string utf16 = "\xFE\xFF";
    for (char32_t cp : utf8::decode(text)) {
      auto unit = [&](std::uint32_t u) {
        utf16 += static_cast<char>(u >> 8);
        utf16 += static_cast<char>(u & 0xFF);
      };
      // Code points above U+FFFF need a surrogate pair: U+1F600 leaves v = 0xF600, which gives
      // D83D and DE00.
      if (cp >= 0x10000) {
        const std::uint32_t v = cp - 0x10000;
        unit(0xD800 + (v >> 10));
        unit(0xDC00 + (v & 0x3FF));
      } else {
        unit(cp);
      }
    }
    return hex(utf16);
  }
  // A text holding "/ByteRange" would otherwise count as a second match in single_byte_range and
  // make the signing fail.
  if (text.find('/') != std::string_view::npos) return hex(text);
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    if (c == '\r') {
      // PDF readers turn a raw carriage return inside a literal string into a line feed, so it is
      // written as an escape.
      out += "\\r";
      continue;
    }
    out += c;
  }
  return out + ")";
}

std::string pdf_date(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, 86400);
  // Flooring the days keeps rest within 0 to 86399 even before 1970: -1 gives day -1 and 86399,
  // that is 23:59:59 on 1969-12-31.
  const std::int64_t rest = seconds - days * 86400;
  std::int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  civil_from_days(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "D:%04lld%02u%02u%02lld%02lld%02lldZ00'00'",
                static_cast<long long>(y), m, d, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return buf;
}

}  // namespace zv::pades
