/*
 * Turns JSON text into a tree of Value by letting nlohmann's SAX parser drive Builder, whose
 * callbacks hang each finished value on the innermost open container. parse refuses a byte order
 * mark, runs the parser and picks the error text from an exception, the depth limit or the
 * parser's own report. The lookups scan a finished object and rely on its members being in source
 * order with repeats kept.
 */
#include "zvlogic/json_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <utility>

namespace zv::json_reader {
namespace {

using json = nlohmann::json;

// Line and column (both from 1, the column in bytes) of the bracket that
// opens level depth; the text before it is known to be valid JSON.
std::pair<std::size_t, std::size_t> opening_position(std::string_view text, std::size_t depth) {
  std::size_t level = 0;
  std::size_t line = 1;
  std::size_t column = 0;
  // Brackets inside a string are text, so the scan tracks strings and their escapes; otherwise the
  // value "[" would raise the level.
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
      continue;
    }
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++level == depth) break;
    } else if (c == ']' || c == '}') {
      --level;
    }
  }
  return {line, column};
}

// open_ and keys_ are stacks of equal height, one entry per unclosed container. A container joins
// its parent only when it closes, so root_ is set by the very last add. A callback that returns
// false ends the parse.
class Builder final : public nlohmann::json_sax<json> {
 public:
  explicit Builder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() override { return add(Value{}); }
  bool boolean(bool v) override {
    Value value;
    value.kind = Value::Kind::Boolean;
    value.boolean = v;
    return add(std::move(value));
  }
  bool number_integer(std::int64_t v) override {
    Value value;
    value.kind = Value::Kind::Integer;
    value.integer = v;
    return add(std::move(value));
  }
  bool number_unsigned(std::uint64_t v) override {
    Value value;
    value.kind = Value::Kind::Unsigned;
    value.unsigned_integer = v;
    return add(std::move(value));
  }
  bool number_float(double v, const std::string& written) override {
    Value value;
    value.kind = Value::Kind::Float;
    value.number = v;
    // The written form is kept because the double may have lost digits.
    value.string = written;
    return add(std::move(value));
  }
  bool string(std::string& v) override {
    Value value;
    value.kind = Value::Kind::String;
    value.string = std::move(v);
    return add(std::move(value));
  }
  bool binary(json::binary_t&) override { return false; }  // not in JSON text
  bool start_object(std::size_t) override { return open(Value::Kind::Object); }
  bool key(std::string& k) override {
    // The key waits in its object's slot until add receives the value that belongs to it.
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  bool too_deep() const { return too_deep_; }
  std::string take_error() { return std::move(error_); }
  Value take_root() { return std::move(root_); }

 private:
  bool open(Value::Kind kind) {
    // With a limit of 128 the 129th nested container is refused. The parser reports no error for a
    // callback's refusal, so the flag is what tells parse the reason.
    if (open_.size() >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    Value value;
    value.kind = kind;
    open_.push_back(std::move(value));
    keys_.emplace_back();
    return true;
  }
  bool close() {
    // Popped before add runs, so that open_.back() is then the parent and not the container
    // itself.
    Value done = std::move(open_.back());
    open_.pop_back();
    keys_.pop_back();
    return add(std::move(done));
  }
  bool add(Value value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Value& parent = open_.back();
    if (parent.kind == Value::Kind::Array) {
      parent.elements.push_back(std::move(value));
    } else {
      // The slot is left moved-from; the next key() assigns it before it is read again.
      parent.members.push_back(Member{std::move(keys_.back()), std::move(value)});
    }
    return true;
  }

  std::size_t max_depth_;
  std::vector<Value> open_;
  std::vector<std::string> keys_;
  Value root_;
  std::string error_;
  bool too_deep_ = false;
};

}  // namespace

std::expected<Value, std::string> parse(std::string_view text, std::size_t max_depth) {
  // nlohmann skips a byte order mark; only white space may stand around the value.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(std::string(
        "parse error at line 1, column 1: a byte order mark is not allowed before the value"));
  }
  Builder builder(max_depth);
  bool ok = false;
  try {
    // The last argument is strict mode: anything but white space after the value is an error.
    ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (ok) return builder.take_root();
  if (builder.too_deep()) {
    // The refused bracket opens level max_depth + 1, and the parser has already accepted the text
    // before it, as opening_position requires.
    const auto [line, column] = opening_position(text, max_depth + 1);
    return std::unexpected("parse error at line " + std::to_string(line) + ", column " +
                           std::to_string(column) + ": nesting deeper than " +
                           std::to_string(max_depth) + " levels");
  }
  return std::unexpected(builder.take_error());
}

// The pointers lead into object and hold only while its members stay in place.
std::vector<const Value*> find_all(const Value& object, std::string_view key) {
  std::vector<const Value*> out;
  for (const Member& m : object.members) {
    if (m.key == key) out.push_back(&m.value);
  }
  return out;
}

const Value* find_last(const Value& object, std::string_view key) {
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

// Sorting views of the keys puts equal ones side by side without copying any string.
bool has_duplicate_keys(const Value& object) {
  std::vector<std::string_view> keys;
  keys.reserve(object.members.size());
  for (const Member& m : object.members) keys.push_back(m.key);
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

}  // namespace zv::json_reader
