// PDF text strings: one decoder and one encoder for every text the library
// reads from or writes into a string object.
#include "zvcore/doc.h"
#include "zvcore/utf8.h"

namespace zv::doc {

// The leading bytes choose the form: FE FF is big-endian UTF-16, EF BB BF is UTF-8, and otherwise
// each byte becomes the code point of the same value. An odd last byte of UTF-16 is dropped.
std::string decode_text_string(std::span<const std::uint8_t> b) {
  std::string out;
  if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    std::size_t i = 2;
    while (i + 1 < b.size()) {
      const char32_t u = (static_cast<char32_t>(b[i]) << 8) | b[i + 1];
      i += 2;
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < b.size()) {
        const char32_t v = (static_cast<char32_t>(b[i]) << 8) | b[i + 1];
        if (v >= 0xDC00 && v <= 0xDFFF) {
          i += 2;
          // For example D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. When the second unit
          // is no low surrogate, i has not moved past it, and it is decoded on its own next.
          utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          continue;
        }
      }
      // A lone surrogate is replaced by append().
      utf8::append(out, u);
    }
    return out;
  }
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    const std::string_view rest(reinterpret_cast<const char*>(b.data()) + 3, b.size() - 3);
    return utf8::encode(utf8::decode(rest));
  }
  out.reserve(b.size());
  for (std::uint8_t c : b) utf8::append(out, c);
  return out;
}

std::string decode_text_string(std::string_view bytes) {
  return decode_text_string(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Appends big-endian UTF-16 without a byte order mark, which text_string_bytes puts in first.
void encode_text_string(std::string_view text, Bytes& out) {
  auto unit = [&out](char32_t u) {
    out.push_back(static_cast<std::uint8_t>(u >> 8));
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
  };
  for (char32_t cp : utf8::decode(text)) {
    if (cp >= 0x10000) {
      // The reverse of the decoder's sum: 0x1F600 leaves 0xF600, which splits into D83D and DE00.
      const char32_t v = cp - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(cp);
    }
  }
}

std::string text_string_bytes(std::string_view text) {
  Bytes b{0xFE, 0xFF};
  encode_text_string(text, b);
  return std::string(b.begin(), b.end());
}

}  // namespace zv::doc
