#include "zvlogic/json_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "zvlogic/tools/output.h"

namespace zv::json_list {
namespace {

// Builds Values from the parser's events, refusing nesting past kMaxDepth.
class Builder {
 public:
  using json = nlohmann::json;

  bool null() { return put(Value{}); }
  bool boolean(bool b) {
    Value v;
    v.kind = Value::Kind::Bool;
    v.boolean = b;
    return put(std::move(v));
  }
  bool number_integer(json::number_integer_t n) {
    Value v;
    v.kind = Value::Kind::Integer;
    v.integer = n;
    return put(std::move(v));
  }
  bool number_unsigned(json::number_unsigned_t n) {
    Value v;
    v.kind = Value::Kind::Unsigned;
    v.natural = n;
    return put(std::move(v));
  }
  bool number_float(json::number_float_t, const json::string_t&) {
    Value v;
    v.kind = Value::Kind::Float;
    return put(std::move(v));
  }
  bool string(json::string_t& s) {
    Value v;
    v.kind = Value::Kind::String;
    v.text = std::move(s);
    return put(std::move(v));
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Value::Kind::Object); }
  bool key(json::string_t& k) {
    stack_.back().members.emplace_back(std::move(k), Value{});
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  std::optional<Value> take() { return std::move(root_); }

 private:
  bool open(Value::Kind kind) {
    if (stack_.size() >= kMaxDepth) return false;
    Value v;
    v.kind = kind;
    stack_.push_back(std::move(v));
    return true;
  }
  bool close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    return put(std::move(done));
  }
  bool put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (stack_.back().kind == Value::Kind::Array) {
      stack_.back().items.push_back(std::move(v));
    } else {
      stack_.back().members.back().second = std::move(v);
    }
    return true;
  }

  std::vector<Value> stack_;
  std::optional<Value> root_;
};

}  // namespace

std::optional<std::vector<Value>> parse_array(std::string_view text) {
  Builder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                   nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  auto root = builder.take();
  if (!root || root->kind != Value::Kind::Array) return std::nullopt;
  return std::move(root->items);
}

bool only_white_space(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::optional<std::vector<const Value*>> record_fields(const Value& value,
                                                       std::span<const std::string_view> keys) {
  std::vector<const Value*> fields(keys.size(), nullptr);
  if (value.kind == Value::Kind::Array) {
    if (value.items.size() > keys.size()) return std::nullopt;
    for (std::size_t i = 0; i < value.items.size(); ++i) fields[i] = &value.items[i];
    return fields;
  }
  if (value.kind != Value::Kind::Object) return std::nullopt;
  std::unordered_set<std::string_view> seen;
  seen.reserve(value.members.size());
  for (const auto& [key, member] : value.members) {
    // A repeated key fails the record, known or not.
    if (!seen.insert(key).second) return std::nullopt;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] == key) fields[k] = &member;
    }
  }
  return fields;
}

std::optional<std::string> as_string(const Value& value) {
  if (value.kind != Value::Kind::String) return std::nullopt;
  return value.text;
}

std::optional<bool> as_bool(const Value& value) {
  if (value.kind != Value::Kind::Bool) return std::nullopt;
  return value.boolean;
}

std::optional<std::int32_t> as_i32(const Value& value) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  if (value.kind == Value::Kind::Integer && value.integer >= lo && value.integer <= hi) {
    return static_cast<std::int32_t>(value.integer);
  }
  if (value.kind == Value::Kind::Unsigned && value.natural <= static_cast<std::uint64_t>(hi)) {
    return static_cast<std::int32_t>(value.natural);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> as_u32(const Value& value) {
  constexpr auto hi = std::numeric_limits<std::uint32_t>::max();
  if (value.kind == Value::Kind::Unsigned && value.natural <= hi) {
    return static_cast<std::uint32_t>(value.natural);
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, storage::IoError> read_file(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(tools::os_error(errno));
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(tools::os_error(err));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(bytes));
}

std::expected<void, storage::IoError> save(
    const std::filesystem::path& path, std::string_view text,
    const std::function<bool(std::string_view old_bytes)>& loses_records) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  auto old = read_file(path);
  if (!old) return std::unexpected(old.error());
  if (*old && loses_records(**old)) {
    const std::string name = path.filename().string() + ".bak";
    const auto* data = reinterpret_cast<const std::uint8_t*>((*old)->data());
    auto kept = tools::write_new_file(folder, name, std::span(data, (*old)->size()));
    if (!kept) return std::unexpected(kept.error());
    std::cerr << "zorvia: " << path.string() << " held entries that could not be read; kept it as "
              << kept->string() << "\n";
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(storage::IoError{ec, ec.message()});
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  return storage::write_atomic(path, std::span(data, text.size()));
}

}  // namespace zv::json_list
