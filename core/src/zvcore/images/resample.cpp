#include "zvcore/images/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace zv::resample {
namespace {

// Four floats in one register on every target GCC and Clang know.
typedef float v4f __attribute__((vector_size(16)));
typedef std::uint8_t v4u8 __attribute__((vector_size(4)));

v4f load(const float* p) {
  v4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store(float* p, v4f v) {
  std::memcpy(p, &v, sizeof v);
}

void to_floats(const std::uint8_t* src, std::size_t count, float* dst) {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    v4u8 b;
    std::memcpy(&b, src + i, sizeof b);
    store(dst + i, __builtin_convertvector(b, v4f));
  }
  for (; i < count; ++i) dst[i] = src[i];
}

double kernel(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

// For each output index, the first source index and the weights of the
// source indexes from there on; every list is padded with zero weights to
// the same length, a multiple of four.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<float> weights;
  std::uint32_t stride = 0;
};

Taps make_taps(std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(out) / in;
  const double widen = std::min(1.0, scale);
  const double support = 2 / widen;
  Taps t;
  t.stride = (static_cast<std::uint32_t>(std::ceil(2 * support)) + 3 + 3) / 4 * 4;
  t.first.resize(out);
  t.weights.assign(std::size_t{out} * t.stride, 0.0f);
  std::vector<double> w;
  const long last_index = static_cast<long>(in) - 1;
  for (std::uint32_t o = 0; o < out; ++o) {
    // Pixel centres sit at half-integer positions in both grids.
    const double center = (o + 0.5) / scale;
    const long lo = static_cast<long>(std::floor(center - support - 0.5));
    const long hi = static_cast<long>(std::ceil(center + support - 0.5));
    const long first = std::clamp(lo, 0L, last_index);
    const long last = std::clamp(hi, 0L, last_index);
    w.assign(static_cast<std::size_t>(last - first + 1), 0.0);
    double sum = 0;
    for (long i = lo; i <= hi; ++i) {
      const double k = kernel((i + 0.5 - center) * widen);
      if (k == 0) continue;
      // Clamped edges: taps outside the image weigh on its border pixel.
      w[static_cast<std::size_t>(std::clamp(i, 0L, last_index) - first)] += k;
      sum += k;
    }
    std::size_t skip = 0;
    while (skip + 1 < w.size() && w[skip] == 0) ++skip;
    std::size_t end = w.size();
    while (end > skip + 1 && w[end - 1] == 0) --end;
    t.first[o] = static_cast<std::uint32_t>(first + static_cast<long>(skip));
    float* dst = &t.weights[std::size_t{o} * t.stride];
    if (sum == 0) {
      dst[0] = 1;
      continue;
    }
    for (std::size_t i = skip; i < end; ++i) {
      dst[i - skip] = static_cast<float>(w[i] / sum);
    }
  }
  return t;
}

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

}  // namespace

std::optional<codec::Pixels> catmull_rom(const codec::Pixels& in, std::uint32_t width,
                                         std::uint32_t height) {
  const unsigned n = codec::channels(in.format);
  if (in.data.size() != std::size_t{in.width} * in.height * n) return std::nullopt;
  const std::size_t row = std::size_t{in.width} * n;
  return catmull_rom(
      in.width, in.height, in.format,
      [&](std::uint32_t y) { return in.data.data() + static_cast<std::size_t>(y) * row; }, width,
      height);
}

std::optional<codec::Pixels> catmull_rom(std::uint32_t in_width, std::uint32_t in_height,
                                         codec::PixelFormat format, const RowSource& source,
                                         std::uint32_t width, std::uint32_t height) {
  const unsigned n = codec::channels(format);
  if (in_width == 0 || in_height == 0 || width == 0 || height == 0) return std::nullopt;
  struct {
    std::uint32_t width, height;
    codec::PixelFormat format;
  } in{in_width, in_height, format};
  try {
    const Taps tx = make_taps(in.width, width);
    const Taps ty = make_taps(in.height, height);
    const std::size_t row = std::size_t{in.width} * n;
    // Rows of floats rounded up to whole vectors, with room for the
    // horizontal pass to read a full stride past the last pixel.
    const std::size_t padded = (row + 15) / 16 * 16 + std::size_t{tx.stride} * n + 4;

    // A ring of source rows converted to floats: a window of output rows
    // spans at most ty.stride source rows, and windows only move down.
    std::vector<float> ring(padded * ty.stride, 0.0f);
    std::vector<long> cached(ty.stride, -1);
    std::vector<float> acc(padded, 0.0f);
    std::vector<const float*> rows(ty.stride);

    codec::Pixels out{width, height, in.format, Bytes(std::size_t{width} * height * n)};
    for (std::uint32_t oy = 0; oy < height; ++oy) {
      const float* wy = &ty.weights[std::size_t{oy} * ty.stride];
      std::uint32_t taps = ty.stride;
      while (taps > 1 && wy[taps - 1] == 0) --taps;
      for (std::uint32_t k = 0; k < taps; ++k) {
        const long y = std::min<long>(ty.first[oy] + k, in.height - 1);
        const std::size_t slot = static_cast<std::size_t>(y) % ty.stride;
        float* r = &ring[slot * padded];
        if (cached[slot] != y) {
          const std::uint8_t* src = source(static_cast<std::uint32_t>(y));
          if (src == nullptr) return std::nullopt;
          to_floats(src, row, r);
          cached[slot] = y;
        }
        rows[k] = r;
      }
      // Vertical pass: sixteen samples at a time, each tap one row.
      for (std::size_t i = 0; i < row; i += 16) {
        v4f s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
        for (std::uint32_t k = 0; k < taps; ++k) {
          const float* r = rows[k] + i;
          const v4f w = {wy[k], wy[k], wy[k], wy[k]};
          s0 += w * load(r);
          s1 += w * load(r + 4);
          s2 += w * load(r + 8);
          s3 += w * load(r + 12);
        }
        store(&acc[i], s0);
        store(&acc[i + 4], s1);
        store(&acc[i + 8], s2);
        store(&acc[i + 12], s3);
      }
      // The vector loop may have written past the row: keep the padding
      // zero for the horizontal pass.
      std::fill(acc.begin() + static_cast<std::ptrdiff_t>(row), acc.end(), 0.0f);

      // Horizontal pass.
      std::uint8_t* dst = out.data.data() + std::size_t{oy} * width * n;
      for (std::uint32_t ox = 0; ox < width; ++ox) {
        const float* wx = &tx.weights[std::size_t{ox} * tx.stride];
        const float* a = &acc[std::size_t{tx.first[ox]} * n];
        if (n == 3) {
          // One pixel per vector; the fourth lane is the next pixel's red.
          v4f even = {0, 0, 0, 0}, odd = even;
          for (std::uint32_t k = 0; k < tx.stride; k += 2) {
            even += v4f{wx[k], wx[k], wx[k], wx[k]} * load(a + 3 * k);
            odd += v4f{wx[k + 1], wx[k + 1], wx[k + 1], wx[k + 1]} * load(a + 3 * k + 3);
          }
          const v4f s = even + odd;
          dst[3 * ox] = to_byte(s[0]);
          dst[3 * ox + 1] = to_byte(s[1]);
          dst[3 * ox + 2] = to_byte(s[2]);
        } else if (n == 1) {
          v4f s = {0, 0, 0, 0};
          for (std::uint32_t k = 0; k < tx.stride; k += 4) s += load(wx + k) * load(a + k);
          dst[ox] = to_byte((s[0] + s[1]) + (s[2] + s[3]));
        } else {
          for (unsigned c = 0; c < n; ++c) {
            float s = 0;
            for (std::uint32_t k = 0; k < tx.stride; ++k) s += wx[k] * a[k * n + c];
            dst[ox * n + c] = to_byte(s);
          }
        }
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace zv::resample
