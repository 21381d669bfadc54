// A small DER (X.690) writer and reader for the structures of signatures:
// CMS SignedData, signed attributes, ECDSA signature values and the keys of
// PKCS#12 files. Only definite lengths of up to four bytes are written or
// read, which covers every object up to 4 GiB.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zvcore/types.h"

namespace zv::der {

inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kBitString = 0x03;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kNull = 0x05;
inline constexpr std::uint8_t kOid = 0x06;
inline constexpr std::uint8_t kUtf8String = 0x0C;
inline constexpr std::uint8_t kPrintableString = 0x13;
inline constexpr std::uint8_t kUtcTime = 0x17;
inline constexpr std::uint8_t kGeneralizedTime = 0x18;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;

// Tag, length and contents. Contents of 4 GiB or more cannot be written and
// give none.
std::optional<Bytes> tlv(std::uint8_t tag, std::span<const std::uint8_t> contents);
// The same for contents that are known to be small.
Bytes small_tlv(std::uint8_t tag, std::span<const std::uint8_t> contents);

// The pieces concatenated as the contents of one constructed value.
Bytes constructed(std::uint8_t tag, std::initializer_list<std::span<const std::uint8_t>> parts);
Bytes sequence(std::initializer_list<std::span<const std::uint8_t>> parts);
// A SET OF in DER order: the encodings sorted as octet strings.
Bytes set_of(std::vector<Bytes> items);

// An OBJECT IDENTIFIER from its dotted form ("1.2.840.113549.1.7.2").
Bytes oid(std::string_view dotted);
// An INTEGER from a non-negative big-endian magnitude (leading zeros dropped,
// one added where the top bit is set).
Bytes unsigned_integer(std::span<const std::uint8_t> magnitude);
Bytes small_integer(std::uint32_t value);
Bytes null();

// ---- reading -----------------------------------------------------------------

struct Element {
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> contents;
  std::span<const std::uint8_t> whole;  // tag, length and contents
};

// Reads one element from the front of in and advances past it; none for
// malformed or indefinite-length input.
std::optional<Element> read(std::span<const std::uint8_t>& in);
// Reads one element that must have the tag.
std::optional<Element> expect(std::span<const std::uint8_t>& in, std::uint8_t tag);
// The dotted text of an OBJECT IDENTIFIER's contents; none when malformed.
std::optional<std::string> oid_text(std::span<const std::uint8_t> contents);

}  // namespace zv::der
