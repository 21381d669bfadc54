/*
 * Walks the marker segments of a JPEG up to its first scan and answers two questions from that
 * list: what the frame header and Adobe marker say, and what the file looks like without metadata.
 * Both answers start with the same walk, so a file it rejects yields nothing from either.
 * Entropy-coded data is never parsed.
 */
#include "zvcore/images/jpeg.h"

#include <cstring>

namespace zv::jpeg {
namespace {

bool is_metadata(std::uint8_t marker) {
  return marker == 0xE1 || marker == 0xEC || marker == 0xED || marker == 0xFE;
}

// Offset of the marker byte itself: past the fill bytes at the segment start.
std::size_t marker_offset(std::span<const std::uint8_t> b, const JpegSegment& s) {
  std::size_t p = s.start;
  while (p < b.size() && b[p] == 0xFF) ++p;
  return p;
}

}  // namespace

std::optional<JpegScanStart> jpeg_segments(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  JpegScanStart scan;
  std::size_t pos = 2;
  for (;;) {
    if (pos >= b.size() || b[pos] != 0xFF) return std::nullopt;
    std::size_t m = pos + 1;
    while (m < b.size() && b[m] == 0xFF) ++m;
    if (m >= b.size()) return std::nullopt;
    const std::uint8_t marker = b[m];
    JpegSegment seg{pos, 0, marker};
    // TEM and RST0 to RST7 carry no length field, so the segment ends right after the marker byte.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      seg.end = m + 1;
    } else if (marker == 0xD9) {
      return std::nullopt;
    } else if (marker == 0xDA) {
      scan.sos = pos;
      return scan;
    } else {
      if (m + 2 >= b.size()) return std::nullopt;
      // The big-endian length counts its own two bytes but not the marker: FF E1 00 10 at pos 2
      // gives m = 3, length 16 and end 20.
      const std::size_t length = (std::size_t{b[m + 1]} << 8) | b[m + 2];
      if (length < 2 || m + 1 + length > b.size()) return std::nullopt;
      seg.end = m + 1 + length;
    }
    scan.segments.push_back(seg);
    pos = seg.end;
    if (pos >= b.size()) return std::nullopt;
  }
}

std::optional<JpegInfo> jpeg_info(std::span<const std::uint8_t> b) {
  auto scan = jpeg_segments(b);
  if (!scan) return std::nullopt;
  JpegInfo info;
  bool have_frame = false;
  for (const auto& s : scan->segments) {
    const std::size_t m = marker_offset(b, s);
    if (s.marker == 0xEE && m + 3 + 5 <= b.size() && std::memcmp(&b[m + 3], "Adobe", 5) == 0)
      info.has_adobe = true;
    // C4, C8 and CC lie in the frame range but are no frame headers (DHT, JPG, DAC).
    const bool frame = s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 &&
                       s.marker != 0xC8 && s.marker != 0xCC;
    if (frame && !have_frame) {
      // After the marker come length (2 bytes), precision (1), height (2) and width (2), which
      // puts the component count at m + 8.
      if (m + 8 >= b.size()) return std::nullopt;
      info.components = b[m + 8];
      have_frame = true;
    }
  }
  if (!have_frame) return std::nullopt;
  return info;
}

std::optional<Bytes> strip_jpeg_metadata(std::span<const std::uint8_t> b) {
  auto scan = jpeg_segments(b);
  if (!scan) return std::nullopt;
  bool any = false;
  for (const auto& s : scan->segments) any = any || is_metadata(s.marker);
  if (!any) return std::nullopt;
  Bytes out;
  out.reserve(b.size());
  // The walk does not list SOI as a segment, so its two bytes are copied separately.
  out.insert(out.end(), b.begin(), b.begin() + 2);
  for (const auto& s : scan->segments) {
    if (!is_metadata(s.marker)) out.insert(out.end(), b.begin() + s.start, b.begin() + s.end);
  }
  // Everything from SOS on is kept, including any metadata segment between later scans.
  out.insert(out.end(), b.begin() + scan->sos, b.end());
  return out;
}

}  // namespace zv::jpeg
