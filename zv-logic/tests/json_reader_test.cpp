/*
 * Checks that the JSON reader keeps what a simple map would lose: member order, repeated keys and
 * the way a number was written. Failed parses must come back as errors with a position, and
 * nesting must stop at a limit. Values are inspected directly and through the lookup helpers.
 */
#include "zvlogic/json_reader.h"

#include <gtest/gtest.h>

namespace zv::json_reader {
namespace {

using Kind = Value::Kind;

TEST(JsonReader, ValuesKeepOrderAndDuplicateKeys) {
  auto v = parse(
      " {\"b\": [1, -2, 90.0, 1e2, 18446744073709551615], \"a\": true,"
      " \"b\": null, \"s\": \"\\u00e9\\n\"}\r\n");
  ASSERT_TRUE(v.has_value()) << v.error();
  ASSERT_EQ(v->kind, Kind::Object);
  ASSERT_EQ(v->members.size(), 4u);
  EXPECT_EQ(v->members[0].key, "b");
  EXPECT_EQ(v->members[1].key, "a");
  EXPECT_TRUE(has_duplicate_keys(*v));
  EXPECT_EQ(find_all(*v, "b").size(), 2u);
  ASSERT_NE(find_last(*v, "b"), nullptr);
  // The later "b" wins, so the result is null and not the array stored under the first "b".
  EXPECT_EQ(find_last(*v, "b")->kind, Kind::Null);
  EXPECT_EQ(find_last(*v, "zzz"), nullptr);
  EXPECT_EQ(find_last(*v, "s")->string, "é\n");

  const Value& list = v->members[0].value;
  ASSERT_EQ(list.elements.size(), 5u);
  // Whole numbers without a sign become Unsigned, which lets the largest 64-bit value below fit;
  // only negative ones become Integer.
  EXPECT_EQ(list.elements[0].kind, Kind::Unsigned);
  EXPECT_EQ(list.elements[1].kind, Kind::Integer);
  EXPECT_EQ(list.elements[1].integer, -2);
  EXPECT_EQ(list.elements[2].kind, Kind::Float);  // 90.0 is no integer
  EXPECT_EQ(list.elements[2].string, "90.0");
  EXPECT_EQ(list.elements[3].kind, Kind::Float);
  EXPECT_EQ(list.elements[4].unsigned_integer, 18446744073709551615ull);

  auto unique = parse("{\"a\":{\"a\":1},\"b\":2}");
  ASSERT_TRUE(unique.has_value());
  EXPECT_FALSE(has_duplicate_keys(*unique));
}

TEST(JsonReader, ErrorsNameLineAndColumn) {
  // Among these are empty input, a byte order mark, a byte that is not valid UTF-8 and content
  // after a complete value.
  const char* bad[] = {"",           "[1,]",      "{\"a\":1} x", "[1]\n]", "\xEF\xBB\xBF[]",
                       "[\"\xff\"]", "{\"a\" 1}", "nul",         "[1] [2]"};
  for (const char* text : bad) {
    auto r = parse(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_NE(r.error().find("line"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("column"), std::string::npos) << r.error();
  }
  auto second_line = parse("[1,\n  x]");
  ASSERT_FALSE(second_line.has_value());
  EXPECT_NE(second_line.error().find("line 2, column 3"), std::string::npos) << second_line.error();
}

TEST(JsonReader, NestingLimit) {
  // Alternates arrays and objects so both count towards the depth: 2 gives [{"k":0}], and 3 gives
  // [{"k":[]}], whose innermost array needs no value.
  auto nested = [](std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += (i % 2 ? "{\"k\":" : "[");
    if (depth % 2 == 0) s += "0";  // the innermost object's value
    for (std::size_t i = depth; i-- > 0;) s += (i % 2 ? "}" : "]");
    return s;
  };
  EXPECT_TRUE(parse(nested(kMaxDepth)).has_value());
  auto deep = parse(nested(kMaxDepth + 1));
  ASSERT_FALSE(deep.has_value());
  EXPECT_NE(deep.error().find("nesting deeper than 128 levels"), std::string::npos) << deep.error();
  EXPECT_NE(deep.error().find("line 1, column"), std::string::npos);
  EXPECT_FALSE(parse(std::string(100000, '[')).has_value());  // no deep recursion
  // The limit counts open containers and is inclusive: two levels pass with a limit of 2, three do
  // not.
  EXPECT_TRUE(parse("[[1]]", 2).has_value());
  EXPECT_FALSE(parse("[[[1]]]", 2).has_value());
}

}  // namespace
}  // namespace zv::json_reader
