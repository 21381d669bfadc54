#include "zvcore/doc/object_sizes.h"

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zvcore/doc.h"

namespace zv::doc {
namespace {

bool is_space(std::uint8_t c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_delimiter(std::uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

bool is_regular(std::uint8_t c) {
  return !is_space(c) && !is_delimiter(c);
}

// Each value needs at least one byte ("/" is a whole name), so a span of at
// most this many bytes cannot hold too many values.
constexpr std::uint64_t kScanSpan = kMaxObjectValues;

// The windows an object is read in: the first holds the dictionary of
// nearly any stream, so a file of many large images costs a small read
// each; an object still open after the last is left to the object model,
// which holds its few huge values at about their size.
constexpr std::size_t kFirstWindow = std::size_t{4} << 10;
constexpr std::size_t kLastWindow = std::size_t{64} << 20;

}  // namespace

ValueCount count_object_values(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
  std::uint64_t values = 0;
  bool ended = false;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n && values <= limit) {
    const std::uint8_t c = bytes[i];
    if (is_space(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && bytes[i] != '\n' && bytes[i] != '\r') ++i;
    } else if (c == '(') {
      // A literal string: balanced parentheses, backslash escapes.
      std::size_t depth = 0;
      for (; i < n; ++i) {
        if (bytes[i] == '\\') {
          ++i;
        } else if (bytes[i] == '(') {
          ++depth;
        } else if (bytes[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
      ++values;
    } else if (c == '<') {
      if (i + 1 < n && bytes[i + 1] == '<') {
        i += 2;
      } else {
        while (i < n && bytes[i] != '>') ++i;
        ++i;
      }
      ++values;
    } else if (c == '[') {
      ++i;
      ++values;
    } else if (c == '/') {
      ++i;
      while (i < n && is_regular(bytes[i])) ++i;
      ++values;
    } else if (!is_regular(c)) {
      // ']', '>', ')', '{', '}': closings and stray bytes hold no value.
      ++i;
    } else {
      const std::size_t start = i;
      while (i < n && is_regular(bytes[i])) ++i;
      const std::string_view word(reinterpret_cast<const char*>(bytes.data()) + start, i - start);
      if (word == "endobj" || word == "stream") {
        ended = true;
        break;
      }
      if (word == "obj") {
        // The object's number and generation are no values of it.
        values = 0;
      } else if (word == "R") {
        // "12 0 R" is one value: its two numbers were counted.
        values = values >= 1 ? values - 1 : 0;
      } else {
        ++values;
      }
    }
  }
  return {values, ended};
}

namespace {

// The values of the object stored at offset, read up to span bytes (or to
// the end of the input). The object is read in growing windows, each read
// from its start, until it ends or has too many values: a large stream costs
// the read of its dictionary, and an object of a few huge strings at most a
// bounded window.
std::uint64_t stored_values(InputSource& input, qpdf_offset_t offset, std::uint64_t span) {
  std::vector<std::uint8_t> buf;
  std::size_t window = kFirstWindow;
  for (;;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(window, span)) - buf.size();
    const std::size_t had = buf.size();
    buf.resize(had + want);
    input.seek(offset + static_cast<qpdf_offset_t>(had), SEEK_SET);
    const std::size_t got = input.read(reinterpret_cast<char*>(buf.data() + had), want);
    buf.resize(had + got);
    const ValueCount count = count_object_values(buf, kMaxObjectValues);
    if (count.ended || count.values > kMaxObjectValues || got < want || buf.size() >= span ||
        window >= kLastWindow) {
      return count.values;
    }
    window *= 2;
  }
}

// The decoded object stream's objects, each counted between its offset and
// the next; the number of the first with too many values.
std::optional<std::uint32_t> oversized_in_stream(QPDFObjectHandle stream) {
  auto dict = stream.getDict();
  auto first_key = dict.getKey("/First");
  auto count_key = dict.getKey("/N");
  if (!first_key.isInteger() || !count_key.isInteger()) return std::nullopt;
  auto data = decode_stream(stream);
  if (!data || data->size() <= kScanSpan) return std::nullopt;
  const long long first = first_key.getIntValue();
  const long long count = count_key.getIntValue();
  if (first < 0 || static_cast<std::uint64_t>(first) > data->size() || count <= 0) {
    return std::nullopt;
  }
  // The header: pairs of object number and offset from /First.
  const std::span<const std::uint8_t> all(*data);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> objects;
  std::size_t i = 0;
  auto next_number = [&](std::uint64_t& out) {
    while (i < static_cast<std::size_t>(first) && is_space(all[i])) ++i;
    if (i >= static_cast<std::size_t>(first) || all[i] < '0' || all[i] > '9') return false;
    out = 0;
    while (i < static_cast<std::size_t>(first) && all[i] >= '0' && all[i] <= '9') {
      if (out > (1ull << 40)) return false;
      out = out * 10 + (all[i++] - '0');
    }
    return true;
  };
  for (long long k = 0; k < count; ++k) {
    std::uint64_t number = 0;
    std::uint64_t offset = 0;
    if (!next_number(number) || !next_number(offset)) break;
    objects.emplace_back(static_cast<std::uint32_t>(number), offset);
  }
  std::sort(objects.begin(), objects.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  const std::uint64_t body = data->size() - static_cast<std::uint64_t>(first);
  for (std::size_t k = 0; k < objects.size(); ++k) {
    const std::uint64_t start = std::min(objects[k].second, body);
    const std::uint64_t end = k + 1 < objects.size() ? std::min(objects[k + 1].second, body) : body;
    if (end - start <= kScanSpan) continue;
    const auto text =
        all.subspan(static_cast<std::size_t>(first + start), static_cast<std::size_t>(end - start));
    if (count_object_values(text, kMaxObjectValues).values > kMaxObjectValues)
      return objects[k].first;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> find_oversized_object(QPDF& pdf, InputSource& input) {
  std::map<QPDFObjGen, QPDFXRefEntry> table;
  qpdf_offset_t end = 0;
  try {
    table = pdf.getXRefTable();
    input.seek(0, SEEK_END);
    end = input.tell();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::vector<std::pair<qpdf_offset_t, std::uint32_t>> stored;
  std::vector<int> streams;
  stored.reserve(table.size());
  for (const auto& [og, entry] : table) {
    if (entry.getType() == 1) {
      stored.emplace_back(entry.getOffset(), static_cast<std::uint32_t>(og.getObj()));
    } else if (entry.getType() == 2) {
      streams.push_back(entry.getObjStreamNumber());
    }
  }
  std::sort(stored.begin(), stored.end());
  for (std::size_t k = 0; k < stored.size(); ++k) {
    const qpdf_offset_t from = stored[k].first;
    const qpdf_offset_t to = k + 1 < stored.size() ? stored[k + 1].first : end;
    if (from < 0 || to <= from || static_cast<std::uint64_t>(to - from) <= kScanSpan) continue;
    try {
      if (stored_values(input, from, static_cast<std::uint64_t>(to - from)) > kMaxObjectValues) {
        return stored[k].second;
      }
    } catch (const std::exception&) {
      // What cannot be read here is the object model's to report.
    }
  }
  // Every object stored in the file is known to be small by now, the object
  // streams' dictionaries among them.
  std::sort(streams.begin(), streams.end());
  streams.erase(std::unique(streams.begin(), streams.end()), streams.end());
  for (const int number : streams) {
    try {
      auto stream = pdf.getObjectByID(number, 0);
      if (!stream.isStream()) continue;
      if (auto found = oversized_in_stream(stream)) return found;
    } catch (const std::exception&) {
      // A damaged object stream fails where its objects are read.
    }
  }
  return std::nullopt;
}

CoreError oversized_object_error(std::uint32_t object_number) {
  CoreError e = CoreError::limit_exceeded("el objeto " + std::to_string(object_number) +
                                          " tiene más de " + std::to_string(kMaxObjectValues) +
                                          " valores, más de los que se pueden leer con garantías");
  e.cause = CoreErrorCause::LargeObject;
  e.limit = kMaxObjectValues;
  return e;
}

}  // namespace zv::doc
