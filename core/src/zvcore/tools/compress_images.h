// Image recompression: lowers the resolution of the raster images that the
// pages draw, turns photographic Flate images into JPEG, and finishes with
// the compacting re-save. The input comes back unchanged when that gains
// nothing.
//
// The images are decoded, resampled and encoded on up to four worker
// threads. The object model is not thread-safe, so a worker reads what it
// needs of its next image (its stored bytes and dictionary values) under one
// lock, and works on it without; only as many images are in memory as there
// are workers. The document is changed on the calling thread after every
// worker has ended.
#pragma once

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv::compress_images {

inline constexpr std::uint32_t kMinMaxDpi = 36;
// Images are downsampled only when more than 20 % above the limit.
inline constexpr float kDpiTolerance = 1.2f;
// Smaller stored data is not worth decoding.
inline constexpr std::size_t kMinStoredBytes = 8192;
inline constexpr std::uint64_t kMaxImagePixels = 80'000'000;
inline constexpr std::uint32_t kFormEntriesPerDocument = 50'000;
inline constexpr std::uint32_t kFormEntriesPerPage = 5'000;
inline constexpr std::uint8_t kMaxFormDepth = 8;
inline constexpr std::uint64_t kPhotoSamples = 20'000;
inline constexpr std::size_t kPhotoColours = 2048;
// A new encoding must be at most this share of the stored data.
inline constexpr double kMaxKeptShare = 0.9;
inline constexpr unsigned kMaxWorkers = 4;
inline constexpr std::uint64_t kJpegDecoderMemory = 536'870'912;  // 512 MiB

// max_dpi is at least 36; quality 0 counts as 1, above 100 as 100.
Result<Bytes> compress_images(std::span<const std::uint8_t> pdf, std::uint32_t max_dpi,
                              std::uint8_t quality);

namespace detail {
// The same with another cap on the worker count (1 to 4), so that tests can
// compare a serial run with a parallel one.
Result<Bytes> compress_images(std::span<const std::uint8_t> pdf, std::uint32_t max_dpi,
                              std::uint8_t quality, unsigned max_workers);
}  // namespace detail

}  // namespace zv::compress_images
