// Finding the /Contents hole and patching the real /ByteRange in place.
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "zvcore/pades.h"

namespace zv::pades {
namespace {

constexpr std::string_view kByteRange = "/ByteRange";

// The single "/ByteRange" of the increment, as an offset into written; none
// when there is none or more than one.
std::optional<std::size_t> single_byte_range(std::span<const std::uint8_t> written,
                                             std::size_t start) {
  // The first test keeps the unsigned subtraction in the second from wrapping when start lies past
  // the end.
  if (start > written.size() || written.size() - start < kByteRange.size()) return std::nullopt;
  std::optional<std::size_t> found;
  std::size_t i = start;
  while (i + kByteRange.size() <= written.size()) {
    if (std::memcmp(written.data() + i, kByteRange.data(), kByteRange.size()) == 0) {
      // A second match makes the answer ambiguous, and patching the wrong one would ruin the
      // signature, so the search gives up rather than choose.
      if (found) return std::nullopt;
      found = i;
      i += kByteRange.size();
    } else {
      ++i;
    }
  }
  return found;
}

std::optional<std::size_t> find_byte(std::span<const std::uint8_t> written, std::size_t from,
                                     std::uint8_t b) {
  for (std::size_t i = from; i < written.size(); ++i) {
    if (written[i] == b) return i;
  }
  return std::nullopt;
}

}  // namespace

Result<ContentsHole> find_contents_hole(std::span<const std::uint8_t> written,
                                        std::size_t increment_start, std::size_t contents_size) {
  auto at = single_byte_range(written, increment_start);
  if (!at) {
    return fail(
        CoreError::write("no se encontró un único /ByteRange en la actualización incremental"));
  }
  // The hole is taken to be the first "<" after /ByteRange, so the increment must write no other
  // hex string or dictionary opening between the two.
  auto open = find_byte(written, *at, '<');
  if (!open) {
    return fail(CoreError::write("no se encontró el hueco de /Contents tras el /ByteRange"));
  }
  const std::size_t digits = 2 * contents_size;
  // The bound is tested before any byte is read. With "<" at 1000 and contents_size 2048 there are
  // 4096 digits, so ">" must stand at 5097 and everything between must still be "0".
  const bool fits = *open + 1 + digits < written.size() && written[*open + 1 + digits] == '>' &&
                    std::all_of(written.begin() + static_cast<std::ptrdiff_t>(*open + 1),
                                written.begin() + static_cast<std::ptrdiff_t>(*open + 1 + digits),
                                [](std::uint8_t c) { return c == '0'; });
  if (!fits) {
    return fail(CoreError::write(
        "el hueco de /Contents no salió con el tamaño reservado: la firma se abortaría con un "
        "/ByteRange mentiroso"));
  }
  return ContentsHole{*open, digits};
}

// Overwrites the placeholder between the brackets without changing the length of the file, so the
// offsets already found, and those in the cross-reference data, stay true.
Result<std::array<std::uint64_t, 4>> patch_byte_range(Bytes& written, std::size_t increment_start,
                                                      std::size_t contents_offset,
                                                      std::size_t contents_hex_len) {
  auto at = single_byte_range(written, increment_start);
  if (!at) return fail(CoreError::write("no se encontró el /ByteRange que se acababa de escribir"));
  auto open = find_byte(written, *at, '[');
  if (!open) return fail(CoreError::write("el /ByteRange no abre corchete"));
  auto close = find_byte(written, *open + 1, ']');
  if (!close) return fail(CoreError::write("el /ByteRange no cierra corchete"));

  const std::uint64_t length = written.size();
  // The 2 counts "<" and ">", which are left out of the digest together with the digits. In a file
  // of 10000 bytes with the hole at 1000 and 4096 digits, after is 5098 and the range is 0 1000
  // 5098 4902.
  const std::uint64_t after = contents_offset + contents_hex_len + 2;
  const std::array<std::uint64_t, 4> range{0, contents_offset, after,
                                           length >= after ? length - after : 0};
  if (range[1] > kMaxByteRangeNumber || range[2] > kMaxByteRangeNumber ||
      range[3] > kMaxByteRangeNumber) {
    return fail(CoreError::invalid_argument(
        "el PDF es demasiado grande para el /ByteRange de ancho fijo de este motor (>9,3 GB)"));
  }
  const std::string text = std::to_string(range[0]) + ' ' + std::to_string(range[1]) + ' ' +
                           std::to_string(range[2]) + ' ' + std::to_string(range[3]);
  const std::size_t room = *close - *open - 1;
  if (text.size() > room) {
    return fail(CoreError::write("el /ByteRange real no cabe en el hueco reservado"));
  }
  // The whole room is blanked first, as the real numbers may be shorter than the placeholder and
  // its leftover characters would otherwise be read as part of the array. Spaces before "]" are
  // harmless in PDF syntax.
  std::fill(written.begin() + static_cast<std::ptrdiff_t>(*open + 1),
            written.begin() + static_cast<std::ptrdiff_t>(*close), ' ');
  std::copy(text.begin(), text.end(), written.begin() + static_cast<std::ptrdiff_t>(*open + 1));
  return range;
}

// SHA-256 over the two ranges as one stream, without the hole. It has to run after
// patch_byte_range, because the /ByteRange text lies before the hole and so is itself among the
// covered bytes.
std::array<std::uint8_t, 32> covered_digest(std::span<const std::uint8_t> written,
                                            const std::array<std::uint64_t, 4>& range) {
  std::array<std::uint8_t, 32> out{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  auto part = [&](std::uint64_t from, std::uint64_t count) {
    // A range that starts past the end adds nothing, and one that runs over it is cut to the bytes
    // there are.
    if (from > written.size()) return;
    count = std::min<std::uint64_t>(count, written.size() - from);
    EVP_DigestUpdate(ctx, written.data() + from, count);
  };
  part(range[0], range[1]);
  part(range[2], range[3]);
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, out.data(), &n);
  EVP_MD_CTX_free(ctx);
  return out;
}

}  // namespace zv::pades
