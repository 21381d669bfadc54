// The stored lists of presets and watched folders: a JSON array of records
// read tolerantly (a record that does not read is skipped on its own) and
// written whole, without ever losing what an older or damaged file holds.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zvlogic/json_reader.h"
#include "zvlogic/storage.h"

namespace zv::json_list {

// The elements of one top-level JSON array, read by json_reader::parse (only
// white space around it, valid UTF-8, nesting up to json_reader::kMaxDepth);
// none for a fault or another top-level value. Unlike the feed, a list file
// may start with a byte order mark, as some editors save one. An element
// holding a number too large for a double reads as null, which no record
// reads from, and the others as they are.
std::optional<std::vector<json_reader::Value>> parse_array(std::string_view text);

// The fields of a record in object form (by key) or array form (by position
// in keys' order): one pointer per key, null when absent. None when the
// value is neither an object nor an array, a key is present twice, or the
// array is longer than keys. Unknown keys are ignored.
std::optional<std::vector<const json_reader::Value*>> record_fields(
    const json_reader::Value& value, std::span<const std::string_view> keys);

// Typed reads of a present field: none for any other JSON type (null too).
std::optional<std::string> as_string(const json_reader::Value& value);
std::optional<bool> as_bool(const json_reader::Value& value);
// Whole numbers written without fraction or exponent, within range.
std::optional<std::int32_t> as_i32(const json_reader::Value& value);
std::optional<std::uint32_t> as_u32(const json_reader::Value& value);

// The records of a list file's text, each element read by read_one (none:
// skipped). dropped says that something was lost: the text does not parse
// (and is not just white space), or an element was skipped.
template <class T>
struct Records {
  std::vector<T> records;
  bool dropped = false;
};
bool only_white_space(std::string_view text);
template <class T, class ReadOne>
Records<T> read_records(std::string_view text, ReadOne read_one) {
  Records<T> out;
  auto elements = parse_array(text);
  if (!elements) {
    out.dropped = !only_white_space(text);
    return out;
  }
  for (const json_reader::Value& element : *elements) {
    if (std::optional<T> record = read_one(element)) {
      out.records.push_back(std::move(*record));
    } else {
      out.dropped = true;
    }
  }
  return out;
}

// A list file larger than this is damaged: it reads as no records. Real
// lists stay far below (a preset takes about a kilobyte); a file of small
// values costs some 60 bytes of memory per byte to read, so 1 MiB of empty
// arrays takes about 60 MB.
inline constexpr std::size_t kMaxFileBytes = 1024 * 1024;

// The list file's bytes: none when it does not exist, empty when it is
// larger than kMaxFileBytes; an error when it exists but cannot be read or
// is no regular file (a FIFO or a device is never waited on or read).
std::expected<std::optional<std::string>, storage::IoError> read_file(
    const std::filesystem::path& path);

// Replaces the file at path with text, creating its folder first. A file
// that exists but cannot be read is never replaced (its read error is the
// result). When reading the old bytes would lose records (loses_records
// says so, or the file is larger than kMaxFileBytes), they are first kept as
// a new file "<name>.bak" beside it (numbered when taken; a large one as a
// second link to it) and one line naming the copy goes to standard error;
// when that fails, nothing is replaced.
std::expected<void, storage::IoError> save(
    const std::filesystem::path& path, std::string_view text,
    const std::function<bool(std::string_view old_bytes)>& loses_records);

}  // namespace zv::json_list
