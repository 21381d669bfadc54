/*
 * Checks the exact bytes produced when content stream operations and operands are serialised, and
 * the conversion between PDF text strings and UTF-8. Expected output is spelled out literally, so
 * a change in spacing or escaping fails even if a PDF reader would accept it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zvcore/doc.h"

namespace zv::doc {
namespace {

using namespace std::string_literals;

std::string encode(const std::vector<Operation>& ops) {
  auto b = encode_operations(ops);
  return std::string(b.begin(), b.end());
}

std::string operand(const Operand& o) {
  std::string s;
  append_operand(s, o);
  return s;
}

// Operands come before their operator, separated by spaces. A newline stands between operations
// but not after the last, so a lone Q is one byte and an empty list gives nothing.
TEST(ContentEncoding, Operations) {
  EXPECT_EQ(encode({}), "");
  EXPECT_EQ(encode({{"Q", {}}}), "Q");
  const std::vector<Operation> ops = {
      {"q", {}},
      {"cm",
       {Operand::real(0.5f), Operand::real(0), Operand::real(0), Operand::real(0.5f),
        Operand::real(10), Operand::real(20)}},
      {"Do", {Operand::name("QuilletScaled")}},
      {"Q", {}},
  };
  EXPECT_EQ(encode(ops), "q\n0.5 0 0 0.5 10 20 cm\n/QuilletScaled Do\nQ");
}

// A space is written only where two tokens would otherwise run together: [/A/B] needs none, while
// -120 gets one before it but none before (b). In names, delimiters, # and non-ASCII bytes become
// #XX. In literals, balanced parentheses stay bare and unpaired ones are escaped; a carriage
// return is escaped because readers treat a raw one as a line feed.
TEST(ContentEncoding, OperandForms) {
  struct Case {
    Operand operand;
    const char* text;
  } cases[] = {
      {Operand::null(), "null"},
      {Operand::boolean(true), "true"},
      {Operand::integer(-5), "-5"},
      {Operand::real(0.1f), "0.1"},
      {Operand::real(100000000.0f), "100000000"},
      {Operand::real(0.000001f), "0.000001"},
      {Operand::real(2.0f), "2"},
      {Operand::real(-0.0f), "-0"},
      {Operand::real(1e-10f), "0.0000000001"},
      {Operand::name("A B"), "/A#20B"},
      {Operand::name("\xC3\xA9"), "/#C3#A9"},
      {Operand::name("a#b/c(d"), "/a#23b#2Fc#28d"},
      {Operand::literal("a(b"), "(a\\(b)"},
      {Operand::literal("(x)"), "((x))"},
      {Operand::literal(")("), "(\\)\\()"},
      {Operand::literal("a\\b\rc\n"), "(a\\\\b\\rc\n)"},
      {Operand::hex(std::string("\x00\xAB", 2)), "<00AB>"},
      {Operand::array({Operand::integer(0), Operand::integer(0), Operand::integer(612),
                       Operand::integer(792)}),
       "[0 0 612 792]"},
      {Operand::array({Operand::name("A"), Operand::name("B")}), "[/A/B]"},
      {Operand::array({Operand::literal("a"), Operand::real(-120), Operand::literal("b")}),
       "[(a) -120(b)]"},
      {Operand::dict({{"MCID", Operand::integer(0)}}), "<</MCID 0>>"},
      {Operand::dict({{"Type", Operand::name("ExtGState")}, {"CA", Operand::real(0.5f)}}),
       "<</Type/ExtGState/CA 0.5>>"},
      {Operand::ref({12, 0}), "12 0 R"},
  };
  for (const auto& c : cases) EXPECT_EQ(operand(c.operand), c.text);
}

// PDF has no exponent notation, so even 3.4e38 must be written out in plain digits and still parse
// back to the same float.
TEST(ContentEncoding, ShortestRealRoundTrips) {
  for (float v : {0.1f, 1.0f / 3.0f, 595.276f, 841.89f, -72.5f, 1e7f, 3.4e38f, 1.17549435e-38f}) {
    const std::string s = format_real(v);
    EXPECT_EQ(s.find('e'), std::string::npos) << s;
    EXPECT_EQ(std::strtof(s.c_str(), nullptr), v) << s;
  }
  // Whole numbers keep no point while an integer holds them; past that a
  // point keeps them reals.
  EXPECT_EQ(format_real(612.0f), "612");
  EXPECT_EQ(format_real(-2147483648.0f), "-2147483648.0");
  EXPECT_EQ(format_real(1e30f), "1000000015047466219876688855040.0");
}

// The leading bytes choose the decoding: FE FF means UTF-16BE, EF BB BF means UTF-8, and otherwise
// each byte becomes the code point of the same value, so E9 gives U+00E9. An odd last byte is
// dropped, and a lone surrogate or bad UTF-8 byte becomes U+FFFD. The s suffix keeps the zero
// bytes inside the literals.
TEST(TextString, Decoding) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"\xFE\xFF\x00\x41"s, "A"},
      {"\xFE\xFF\x00"s, ""},
      {"\xFE\xFF"s, ""},
      {"\xFE\xFF\xD8\x00"s, "\xEF\xBF\xBD"},
      {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
      {"\xFE\xFF\x00\x41\x00"s, "A"},
      {"\xEF\xBB\xBF\x41"s, "A"},
      {"\xEF\xBB\xBF\x41\xFF\x42"s,
       "A\xEF\xBF\xBD"
       "B"},
      {"\xE9"s, "\xC3\xA9"},
      {"\x80\xA0"s, "\xC2\x80\xC2\xA0"},
      {""s, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text_string(c.bytes), c.text);
}

// encode_text_string appends UTF-16BE to what the buffer already holds and adds no byte order
// mark, which is why the second buffer starts with one. text_string_bytes does add it.
TEST(TextString, Encoding) {
  Bytes a;
  encode_text_string("A", a);
  EXPECT_EQ(a, (Bytes{0x00, 0x41}));
  Bytes emoji{0xFE, 0xFF};
  encode_text_string("\xF0\x9F\x98\x80", emoji);
  EXPECT_EQ(emoji, (Bytes{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}));
  EXPECT_EQ(text_string_bytes("A"), std::string("\xFE\xFF\x00\x41", 4));
  // What is written reads back.
  const std::string text = "Capítulo 1 — 第一章 \xF0\x9F\x98\x80";
  EXPECT_EQ(decode_text_string(text_string_bytes(text)), text);
}

}  // namespace
}  // namespace zv::doc
