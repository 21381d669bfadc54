/*
 * Builds DER values into fresh byte vectors and reads them back as views into the caller's buffer.
 * The writers for integers, identifiers, sets and sequences prepare their contents and end in tlv,
 * which puts the tag and length in front. Reading rests on read, which consumes one element from a
 * span; expect adds a tag check on top. No state is kept between calls, but the spans in an
 * Element point into the input, so that buffer must outlive them.
 */
#include "zvcore/pades/der.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace zv::der {
namespace {

// Lengths below 0x80 take one byte; longer ones take a count byte and then the big-endian digits,
// so 300 becomes 82 01 2C. The four-digit buffer suffices because tlv refuses sizes above
// 0xFFFFFFFF.
void append_length(Bytes& out, std::size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
    return;
  }
  std::uint8_t digits[4];
  int count = 0;
  for (std::size_t v = n; v > 0; v >>= 8) digits[count++] = static_cast<std::uint8_t>(v & 0xFF);
  out.push_back(static_cast<std::uint8_t>(0x80 | count));
  for (int i = count - 1; i >= 0; --i) out.push_back(digits[i]);
}

// Seven-bit groups, highest first, with the top bit set on all but the last: 113549 becomes 86 F7
// 0D. Ten groups hold a full 64-bit value, and zero still gives one byte.
void append_base128(Bytes& out, std::uint64_t v) {
  std::uint8_t groups[10];
  int count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v > 0);
  for (int i = count - 1; i >= 0; --i) {
    out.push_back(static_cast<std::uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
  }
}

}  // namespace

std::optional<Bytes> tlv(std::uint8_t tag, std::span<const std::uint8_t> contents) {
  if (contents.size() > 0xFFFFFFFFull) return std::nullopt;
  Bytes out;
  // One tag byte plus at most five length bytes.
  out.reserve(contents.size() + 6);
  out.push_back(tag);
  append_length(out, contents.size());
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Bytes small_tlv(std::uint8_t tag, std::span<const std::uint8_t> contents) {
  return *tlv(tag, contents);
}

Bytes constructed(std::uint8_t tag, std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes body;
  for (auto part : parts) body.insert(body.end(), part.begin(), part.end());
  return small_tlv(tag, body);
}

Bytes sequence(std::initializer_list<std::span<const std::uint8_t>> parts) {
  return constructed(kSequence, parts);
}

Bytes set_of(std::vector<Bytes> items) {
  std::sort(items.begin(), items.end());
  Bytes body;
  for (const auto& item : items) body.insert(body.end(), item.begin(), item.end());
  return small_tlv(kSet, body);
}

Bytes oid(std::string_view dotted) {
  std::vector<std::uint64_t> arcs;
  std::size_t pos = 0;
  while (pos <= dotted.size()) {
    const std::size_t dot = std::min(dotted.find('.', pos), dotted.size());
    std::uint64_t v = 0;
    std::from_chars(dotted.data() + pos, dotted.data() + dot, v);
    arcs.push_back(v);
    pos = dot + 1;
  }
  Bytes body;
  // The first two arcs share one number: 1.2 becomes 1 * 40 + 2 = 42, the byte 2A.
  append_base128(body, arcs.size() > 1 ? arcs[0] * 40 + arcs[1] : 0);
  for (std::size_t i = 2; i < arcs.size(); ++i) append_base128(body, arcs[i]);
  return small_tlv(kOid, body);
}

Bytes unsigned_integer(std::span<const std::uint8_t> magnitude) {
  std::size_t first = 0;
  while (first + 1 < magnitude.size() && magnitude[first] == 0) ++first;
  Bytes body;
  if (magnitude.empty()) {
    body.push_back(0);
  } else {
    // A set top bit would read as a negative number, so 80 is written as 00 80.
    if (magnitude[first] & 0x80) body.push_back(0);
    body.insert(body.end(), magnitude.begin() + static_cast<std::ptrdiff_t>(first),
                magnitude.end());
  }
  return small_tlv(kInteger, body);
}

Bytes small_integer(std::uint32_t value) {
  std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24),
                           static_cast<std::uint8_t>(value >> 16),
                           static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  return unsigned_integer(bytes);
}

Bytes null() {
  return small_tlv(kNull, {});
}

std::optional<Element> read(std::span<const std::uint8_t>& in) {
  if (in.size() < 2) return std::nullopt;
  const std::uint8_t tag = in[0];
  // High tag numbers do not occur in the structures read here.
  if ((tag & 0x1F) == 0x1F) return std::nullopt;
  std::size_t length = in[1];
  std::size_t header = 2;
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 4 || in.size() < 2 + count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | in[2 + i];
    header += count;
  }
  // Comparing with what remains after the header avoids a sum that could overflow.
  if (length > in.size() - header) return std::nullopt;
  Element e{tag, in.subspan(header, length), in.subspan(0, header + length)};
  in = in.subspan(header + length);
  return e;
}

std::optional<Element> expect(std::span<const std::uint8_t>& in, std::uint8_t tag) {
  // Reading from a copy leaves in untouched on a mismatch, so the caller can try another tag.
  auto copy = in;
  auto e = read(copy);
  if (!e || e->tag != tag) return std::nullopt;
  in = copy;
  return e;
}

std::optional<std::string> oid_text(std::span<const std::uint8_t> contents) {
  if (contents.empty() || (contents.back() & 0x80)) return std::nullopt;
  std::string out;
  std::uint64_t v = 0;
  bool first = true;
  for (std::uint8_t b : contents) {
    // Up to 2^56, the shift by seven still fits in 64 bits.
    if (v > (std::uint64_t{1} << 56)) return std::nullopt;
    v = (v << 7) | (b & 0x7F);
    if (b & 0x80) continue;
    if (first) {
      // Undoes the folding of the first two arcs: 42 gives 1.2, while 120 gives 2.40 because
      // values from 80 up belong to top arc 2.
      const std::uint64_t top = v < 80 ? v / 40 : 2;
      out = std::to_string(top) + "." + std::to_string(v - top * 40);
      first = false;
    } else {
      out += "." + std::to_string(v);
    }
    v = 0;
  }
  return out;
}

}  // namespace zv::der
