#include "zvlogic/json_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "zvlogic/tools/output.h"

namespace zv::json_list {

using json_reader::Value;

namespace {

// A number the text holds that a double cannot: the reader refuses the whole
// text for it.
struct Overflow {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t element = 0;  // of the top-level array
};

bool overflows(std::string_view token) {
  const std::string copy(token);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size() && std::isinf(v);
}

// A lexical pass over text that the reader refused: strings are skipped, the
// commas of the outermost array count its elements.
std::vector<Overflow> find_overflows(std::string_view text) {
  std::vector<Overflow> out;
  std::size_t depth = 0;
  std::size_t element = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 1) {
      ++element;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i;
      while (end < text.size() &&
             std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos) {
        ++end;
      }
      if (depth > 0 && overflows(text.substr(i, end - i))) out.push_back({i, end, element});
      i = end - 1;
    }
  }
  return out;
}

}  // namespace

std::optional<std::vector<Value>> parse_array(std::string_view text) {
  // Editors may save a list file with a byte order mark; json_reader refuses one.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto root = json_reader::parse(text);
  if (root) {
    if (!root->is_array()) return std::nullopt;
    return std::move(root->elements);
  }
  // One number out of range must not cost the other records: read it as
  // null, then its element as damaged.
  const std::vector<Overflow> overflows = find_overflows(text);
  if (overflows.empty()) return std::nullopt;
  std::string patched;
  std::size_t copied = 0;
  for (const Overflow& o : overflows) {
    patched.append(text.substr(copied, o.begin - copied));
    patched += "null";
    copied = o.end;
  }
  patched.append(text.substr(copied));
  root = json_reader::parse(patched);
  if (!root || !root->is_array()) return std::nullopt;
  for (const Overflow& o : overflows) {
    if (o.element < root->elements.size()) root->elements[o.element] = Value{};
  }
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

namespace {

struct ListFile {
  std::string bytes;
  bool oversized = false;  // then bytes is empty
};

// Opened without blocking (a FIFO would wait for a writer for good), and
// read only when it is a regular file, at most kMaxFileBytes of it.
std::expected<std::optional<ListFile>, storage::IoError> read_list_file(
    const std::filesystem::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<ListFile>();
    return std::unexpected(tools::os_error(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(tools::os_error(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(storage::IoError{std::make_error_code(std::errc::invalid_argument),
                                            path.string() + ": not a regular file"});
  }
  ListFile file;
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
    // The size is checked as it is read: the file may grow meanwhile.
    if (file.bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
      file = ListFile{{}, true};
      break;
    }
    file.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<ListFile>(std::move(file));
}

// Keeps a file too large to read as a new "<name>.bak" beside it: a second
// name for the same bytes, so nothing is copied.
std::expected<std::filesystem::path, storage::IoError> link_aside(
    const std::filesystem::path& path, const std::filesystem::path& folder,
    const std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path target = tools::unique_output_path(folder, name);
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return target;
    }
    if (errno != EEXIST) return std::unexpected(tools::os_error(errno));
  }
  return std::unexpected(tools::os_error(EEXIST));
}

}  // namespace

std::expected<std::optional<std::string>, storage::IoError> read_file(
    const std::filesystem::path& path) {
  auto file = read_list_file(path);
  if (!file) return std::unexpected(file.error());
  if (!*file) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*file)->bytes));
}

std::expected<void, storage::IoError> save(
    const std::filesystem::path& path, std::string_view text,
    const std::function<bool(std::string_view old_bytes)>& loses_records) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  auto old = read_list_file(path);
  if (!old) return std::unexpected(old.error());
  if (*old && ((*old)->oversized || loses_records((*old)->bytes))) {
    const std::string name = path.filename().string() + ".bak";
    const std::string& bytes = (*old)->bytes;
    auto kept =
        (*old)->oversized
            ? link_aside(path, folder, name)
            : tools::write_new_file(
                  folder, name,
                  std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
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
