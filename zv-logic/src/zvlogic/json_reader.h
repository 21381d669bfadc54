// A strict JSON reader for the files and feeds we read: one value with only
// white space around it, nesting refused past a limit, and object members
// kept in order with duplicate keys (a tree that keeps one of them would hide
// a key given twice).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zv::json_reader {

inline constexpr std::size_t kMaxDepth = 128;

struct Member;

struct Value {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;            // Integer: a negative number without fraction or exponent
  std::uint64_t unsigned_integer = 0;  // Unsigned: a non-negative one
  double number = 0;                   // Float: any other number
  std::string string;                  // String; for Float the number as written
  std::vector<Value> elements;         // Array
  std::vector<Member> members;         // Object, in order, duplicates kept

  bool is_string() const { return kind == Kind::String; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
};

struct Member {
  std::string key;
  Value value;
};

// The text as one JSON value. The error names the line and column of the
// fault; arrays and objects nested deeper than max_depth are refused.
std::expected<Value, std::string> parse(std::string_view text, std::size_t max_depth = kMaxDepth);

// The members of object named key, in order.
std::vector<const Value*> find_all(const Value& object, std::string_view key);
// The last member named key, or nullptr.
const Value* find_last(const Value& object, std::string_view key);
bool has_duplicate_keys(const Value& object);

}  // namespace zv::json_reader
