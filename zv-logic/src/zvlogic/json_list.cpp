#include "zvlogic/json_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <limits>

#include "zvlogic/tools/output.h"

namespace zv::json_list {

using json_reader::Value;

std::optional<std::vector<Value>> parse_array(std::string_view text) {
  // Editors may save a list file with a byte order mark; json_reader refuses one.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto root = json_reader::parse(text);
  if (!root || !root->is_array()) return std::nullopt;
  return std::move(root->elements);
}

bool only_white_space(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::optional<std::vector<const Value*>> record_fields(const Value& value,
                                                       std::span<const std::string_view> keys) {
  std::vector<const Value*> fields(keys.size(), nullptr);
  if (value.is_array()) {
    if (value.elements.size() > keys.size()) return std::nullopt;
    for (std::size_t i = 0; i < value.elements.size(); ++i) fields[i] = &value.elements[i];
    return fields;
  }
  if (!value.is_object()) return std::nullopt;
  // A repeated key fails the record, known or not.
  if (json_reader::has_duplicate_keys(value)) return std::nullopt;
  for (std::size_t k = 0; k < keys.size(); ++k) fields[k] = json_reader::find_last(value, keys[k]);
  return fields;
}

std::optional<std::string> as_string(const Value& value) {
  if (!value.is_string()) return std::nullopt;
  return value.string;
}

std::optional<bool> as_bool(const Value& value) {
  if (value.kind != Value::Kind::Boolean) return std::nullopt;
  return value.boolean;
}

std::optional<std::int32_t> as_i32(const Value& value) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  if (value.kind == Value::Kind::Integer && value.integer >= lo && value.integer <= hi) {
    return static_cast<std::int32_t>(value.integer);
  }
  if (value.kind == Value::Kind::Unsigned &&
      value.unsigned_integer <= static_cast<std::uint64_t>(hi)) {
    return static_cast<std::int32_t>(value.unsigned_integer);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> as_u32(const Value& value) {
  constexpr auto hi = std::numeric_limits<std::uint32_t>::max();
  if (value.kind == Value::Kind::Unsigned && value.unsigned_integer <= hi) {
    return static_cast<std::uint32_t>(value.unsigned_integer);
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
