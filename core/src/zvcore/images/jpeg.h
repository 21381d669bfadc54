// A minimal reader of JPEG marker segments: the structure up to the first
// scan, the facts embedding needs, and removal of metadata segments.
// These functions never fail: a malformed file only makes them give nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zvcore/error.h"

namespace zv::jpeg {

struct JpegSegment {
  std::size_t start = 0;  // offset of the marker's first 0xFF, fill bytes included
  std::size_t end = 0;    // offset just past the segment's data
  std::uint8_t marker = 0;
};

struct JpegScanStart {
  std::vector<JpegSegment> segments;  // in file order, before the scan
  std::size_t sos = 0;                // offset of the SOS marker's first 0xFF
};

// The segments before the first scan; none when the file does not reach a
// scan start with a sound marker structure.
std::optional<JpegScanStart> jpeg_segments(std::span<const std::uint8_t> bytes);

struct JpegInfo {
  bool has_adobe = false;  // an APP14 "Adobe" segment
  std::uint8_t components = 0;
};
std::optional<JpegInfo> jpeg_info(std::span<const std::uint8_t> bytes);

// The file without its APP1 (EXIF, XMP), APP12, APP13 (IPTC) and comment
// segments; none when there is nothing to remove or the structure cannot be
// read. The scan data is copied unchanged.
std::optional<Bytes> strip_jpeg_metadata(std::span<const std::uint8_t> bytes);

}  // namespace zv::jpeg
