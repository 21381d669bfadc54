// A small reader of the sfnt table directory and of big-endian fields, for
// the few header values the text engine needs exactly.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace zv::fonts::sfnt {

// Big-endian fields; 0 when the field lies past the end of the data.
inline std::uint16_t u16(std::span<const std::uint8_t> d, std::size_t at) {
  if (at + 2 > d.size()) return 0;
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}
inline std::int16_t i16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::int16_t>(u16(d, at));
}
inline std::uint32_t u32(std::span<const std::uint8_t> d, std::size_t at) {
  return (static_cast<std::uint32_t>(u16(d, at)) << 16) | u16(d, at + 2);
}

struct Tables {
  std::span<const std::uint8_t> head, hhea, maxp, hmtx, cmap, os2;
};

// Finds the tables of a single sfnt; an error text when the directory is
// broken or a required table is missing or too short.
inline std::expected<Tables, std::string> read_tables(std::span<const std::uint8_t> data) {
  if (data.size() < 12) return std::unexpected("file too short for an sfnt header");
  const std::size_t count = u16(data, 4);
  if (12 + 16 * count > data.size()) return std::unexpected("table directory past end of file");
  Tables t;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t rec = 12 + 16 * i;
    const std::uint32_t tag = u32(data, rec);
    const std::uint64_t offset = u32(data, rec + 8);
    const std::uint64_t length = u32(data, rec + 12);
    if (offset + length > data.size()) return std::unexpected("table past end of file");
    auto table = data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    switch (tag) {
      case 0x68656164u:
        t.head = table;
        break;  // head
      case 0x68686561u:
        t.hhea = table;
        break;  // hhea
      case 0x6D617870u:
        t.maxp = table;
        break;  // maxp
      case 0x686D7478u:
        t.hmtx = table;
        break;  // hmtx
      case 0x636D6170u:
        t.cmap = table;
        break;  // cmap
      case 0x4F532F32u:
        t.os2 = table;
        break;  // OS/2
      default:
        break;
    }
  }
  if (t.head.size() < 54) return std::unexpected("missing or short 'head' table");
  if (t.hhea.size() < 36) return std::unexpected("missing or short 'hhea' table");
  if (t.maxp.size() < 6) return std::unexpected("missing or short 'maxp' table");
  if (t.cmap.empty()) return std::unexpected("missing 'cmap' table");
  return t;
}

}  // namespace zv::fonts::sfnt
