#include "zvcore/pdfium/render.h"

#include <libdeflate.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "zvcore/cpus.h"
#include "zvcore/doc.h"
#include "zvcore/pdfium/library.h"

namespace zv::pdfium {
namespace {

constexpr FPDF_DWORD kOpaqueWhite = 0xFFFFFFFF;

bool valid_scale(float s) {
  return std::isfinite(s) && s > 0.0f;
}

// The scale as the messages show it: the shortest plain decimal that reads
// back as the same value.
std::string scale_text(float s) {
  if (std::isnan(s)) return "NaN";
  if (std::isinf(s)) return s > 0 ? "inf" : "-inf";
  return doc::format_real(s);
}

std::uint32_t round_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::llround(v));
}

std::int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::llround(v));
}

int to_int(long long v) {
  return static_cast<int>(
      std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Destroys a bitmap on every path.
struct BitmapHandle {
  FPDF_BITMAP handle = nullptr;
  BitmapHandle() = default;
  explicit BitmapHandle(FPDF_BITMAP b) : handle(b) {}
  BitmapHandle(const BitmapHandle&) = delete;
  BitmapHandle& operator=(const BitmapHandle&) = delete;
  ~BitmapHandle() { reset(); }
  void reset() {
    if (handle) call(api().FPDFBitmap_Destroy, std::exchange(handle, nullptr));
  }
};

// Fills white, draws the page with its annotations and, for a document with
// a form, its fields.
void draw_page(const PdfiumDocument& doc, const PdfiumPage& page, FPDF_BITMAP bitmap, int x, int y,
               int width, int height, int flags) {
  const Api& fn = api();
  call(fn.FPDFBitmap_FillRect, bitmap, x, y, width, height, kOpaqueWhite);
  call(fn.FPDF_RenderPageBitmap, bitmap, page.handle(), x, y, width, height, 0, flags);
  if (doc.has_form()) {
    call(fn.FPDF_FFLDraw, doc.form(), bitmap, page.handle(), x, y, width, height, 0, flags);
  }
}

// The channels a page image keeps. Pages are drawn on opaque white, so the
// alpha is 255 everywhere unless the drawing left a pixel see-through, and
// pages of black text or grey scans have equal red, green and blue: those
// are written with one channel, the rest with three, and only a page with
// transparency keeps four.
enum class PngChannels { Grey = 1, Rgb = 3, Rgba = 4 };

PngChannels channels_of(const std::uint8_t* bgra, std::size_t pixels) {
  // Over 32-bit pixels (blue in the lowest byte, alpha in the highest): the
  // AND of all alphas, and the OR of blue^green and green^red, four pixels
  // at a time.
  typedef std::uint32_t v4u32 __attribute__((vector_size(16)));
  v4u32 all = {~0u, ~0u, ~0u, ~0u}, spread = {0, 0, 0, 0};
  const std::uint8_t* p = bgra;
  std::size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    v4u32 w;
    std::memcpy(&w, p + i * 4, sizeof w);
    all &= w;
    spread |= (w ^ (w >> 8)) & 0xFFFFu;
  }
  std::uint32_t all1 = all[0] & all[1] & all[2] & all[3];
  std::uint32_t spread1 = spread[0] | spread[1] | spread[2] | spread[3];
  for (; i < pixels; ++i) {
    std::uint32_t w;
    std::memcpy(&w, p + i * 4, 4);
    all1 &= w;
    spread1 |= (w ^ (w >> 8)) & 0xFFFFu;
  }
  if ((all1 >> 24) != 0xFFu) return PngChannels::Rgba;
  return spread1 == 0 ? PngChannels::Grey : PngChannels::Rgb;
}

// How many of a row's BGRA pixels are paper white (every byte 255), four at
// a time.
std::uint32_t white_pixels(const std::uint8_t* source, std::uint32_t width) {
  typedef std::uint32_t v4u32 __attribute__((vector_size(16)));
  const v4u32 white = {~0u, ~0u, ~0u, ~0u};
  v4u32 count = {0, 0, 0, 0};
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    v4u32 w;
    std::memcpy(&w, source + static_cast<std::size_t>(x) * 4, sizeof w);
    count -= reinterpret_cast<v4u32>(w == white);  // -1 where equal
  }
  std::uint32_t total = count[0] + count[1] + count[2] + count[3];
  for (; x < width; ++x) {
    std::uint32_t w;
    std::memcpy(&w, source + static_cast<std::size_t>(x) * 4, 4);
    total += w == ~0u;
  }
  return total;
}

// One row's bytes in the PNG's channel order (grey; red, green, blue; and
// alpha).
void take_row(const std::uint8_t* source, std::uint32_t width, PngChannels channels,
              std::uint8_t* out) {
  if (channels == PngChannels::Grey) {
    for (std::uint32_t x = 0; x < width; ++x) out[x] = source[x * 4];
  } else if (channels == PngChannels::Rgb) {
    for (std::uint32_t x = 0; x < width; ++x, out += 3) {
      std::uint32_t w;  // blue in the lowest byte
      std::memcpy(&w, source + static_cast<std::size_t>(x) * 4, 4);
      out[0] = static_cast<std::uint8_t>(w >> 16);
      out[1] = static_cast<std::uint8_t>(w >> 8);
      out[2] = static_cast<std::uint8_t>(w);
    }
  } else {
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      out[0] = source[x * 4 + 2];
      out[1] = source[x * 4 + 1];
      out[2] = source[x * 4];
      out[3] = source[x * 4 + 3];
    }
  }
}

// PNG's row filters "none" and "up" (the difference from the row above).
constexpr std::uint8_t kFilterNone = 0;
constexpr std::uint8_t kFilterUp = 2;

// The filtered image data: each row is its filter's byte and the filtered
// bytes. The filter is chosen by looking once at the row, not by trying
// several on it (libpng's way, which took more time than the deflate): a row
// that is at least 15/16 paper white stays as it is, where deflate finds
// the same glyph shapes again along the line; any other row, a picture's or
// a gradient's, is its difference from the row above. With one or three
// channels the filtered rows are written over the pixels themselves (row y
// goes to y * (1 + 3w) bytes, never past the start of row y + 1 at 4w (y + 1)),
// so no second image is held; with four they need a buffer of their own.
std::uint8_t* filter_rows(std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                          PngChannels channels, std::unique_ptr<std::uint8_t[]>& own) {
  const std::size_t row = static_cast<std::size_t>(width) * static_cast<unsigned>(channels);
  std::uint8_t* filtered = bgra;
  if (channels == PngChannels::Rgba) {
    own.reset(new std::uint8_t[(row + 1) * height]);
    filtered = own.get();
  }
  std::vector<std::uint8_t> previous(row), current(row);
  std::uint8_t* out = filtered;
  for (std::uint32_t y = 0; y < height; ++y, out += row + 1) {
    const std::uint8_t* source = bgra + static_cast<std::size_t>(y) * width * 4;
    const std::uint64_t white = white_pixels(source, width);
    take_row(source, width, channels, current.data());
    if (y == 0 || white * 16 >= std::uint64_t{width} * 15) {
      out[0] = kFilterNone;
      std::memcpy(out + 1, current.data(), row);
    } else {
      out[0] = kFilterUp;
      typedef std::uint8_t v16u8 __attribute__((vector_size(16)));
      std::size_t x = 0;
      for (; x + 16 <= row; x += 16) {
        v16u8 c, p;
        std::memcpy(&c, current.data() + x, 16);
        std::memcpy(&p, previous.data() + x, 16);
        c -= p;
        std::memcpy(out + 1 + x, &c, 16);
      }
      for (; x < row; ++x) out[1 + x] = static_cast<std::uint8_t>(current[x] - previous[x]);
    }
    previous.swap(current);
  }
  return filtered;
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// A chunk: the data's length, the type, the data and the CRC of type and data.
void append_chunk(Bytes& out, const char* type, const std::uint8_t* data, std::size_t size) {
  std::uint8_t head[8];
  put_u32(head, static_cast<std::uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  out.insert(out.end(), head, head + 8);
  if (size > 0) out.insert(out.end(), data, data + size);
  std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  if (size > 0) crc = libdeflate_crc32(crc, data, size);
  std::uint8_t tail[4];
  put_u32(tail, crc);
  out.insert(out.end(), tail, tail + 4);
}

CoreError png_failure(std::string_view why) {
  return CoreError::write("no se pudo codificar la imagen de salida: " + std::string(why));
}

// libdeflate's level 2 (whole-buffer compression: the page is at hand whole)
// is smaller on rendered pages than zlib's level 3 was, in about half its
// time; its level 1 is faster still but a few percent larger on pages of
// charts and colour.
constexpr int kDeflateLevel = 2;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// An 8-bit PNG of the page; the pixels are overwritten on the way.
Result<Bytes> encode_png(std::uint8_t* bgra, std::size_t size, std::uint32_t width,
                         std::uint32_t height) {
  if (width == 0 || height == 0 || size / 4 / width < height) {
    return fail(png_failure("el búfer es más corto que la imagen"));
  }
  const PngChannels channels = channels_of(bgra, static_cast<std::size_t>(width) * height);
  std::unique_ptr<std::uint8_t[]> own;
  const std::uint8_t* filtered = filter_rows(bgra, width, height, channels, own);
  const std::size_t filtered_size =
      (static_cast<std::size_t>(width) * static_cast<unsigned>(channels) + 1) * height;

  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(kDeflateLevel));
  if (!compressor) return fail(png_failure("sin memoria para el compresor"));
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered_size);
  // Not zeroed: only the pages the compressed data reaches are touched.
  std::unique_ptr<std::uint8_t[]> zlib(new std::uint8_t[bound]);
  const std::size_t zlib_size =
      libdeflate_zlib_compress(compressor.get(), filtered, filtered_size, zlib.get(), bound);
  if (zlib_size == 0) return fail(png_failure("el compresor no terminó"));
  compressor.reset();
  own.reset();

  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  Bytes out;
  out.reserve(8 + 25 + zlib_size + (zlib_size / kMaxChunk + 1) * 12 + 12);
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), kSignature, kSignature + 8);
  std::uint8_t header[13] = {};
  put_u32(header, width);
  put_u32(header + 4, height);
  header[8] = 8;  // bits per channel
  header[9] = channels == PngChannels::Grey ? 0 : channels == PngChannels::Rgb ? 2 : 6;
  // Deflate compression, adaptive filtering, no interlace: the zeros.
  append_chunk(out, "IHDR", header, sizeof header);
  for (std::size_t at = 0; at < zlib_size; at += kMaxChunk) {
    append_chunk(out, "IDAT", zlib.get() + at, std::min(kMaxChunk, zlib_size - at));
  }
  append_chunk(out, "IEND", nullptr, 0);
  return out;
}

// Baseline JPEG at quality 75: the standard tables scaled by 50 %.
Result<Bytes> encode_jpeg(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height) {
  Bytes rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) {
    rgb[j] = bgra[i + 2];
    rgb[j + 1] = bgra[i + 1];
    rgb[j + 2] = bgra[i];
  }
  tjhandle handle = tjInitCompress();
  if (!handle) {
    return fail(CoreError::write(std::string("no se pudo codificar la imagen de salida: ") +
                                 tjGetErrorStr2(nullptr)));
  }
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int status =
      width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
              height > static_cast<std::uint32_t>(std::numeric_limits<int>::max())
          ? -1
          : tjCompress2(handle, rgb.data(), static_cast<int>(width), 0, static_cast<int>(height),
                        TJPF_RGB, &jpeg, &size, TJSAMP_420, 75, 0);
  if (status != 0) {
    std::string why = status == -1 && !jpeg ? tjGetErrorStr2(handle) : "error del codificador";
    if (jpeg) tjFree(jpeg);
    tjDestroy(handle);
    return fail(CoreError::write("no se pudo codificar la imagen de salida: " + why));
  }
  Bytes out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

}  // namespace

double budget_scale(double width, double height, double scale) {
  const double pixels = (width * scale) * (height * scale);
  if (pixels > kPixelBudget) scale = scale * std::sqrt(kPixelBudget / pixels) * 0.999;
  return scale;
}

double export_scale(double width, double height, double scale) {
  const double limit = std::min(kPixelBudget, kExportReferenceArea * scale * scale);
  const double pixels = (width * scale) * (height * scale);
  if (pixels > limit) scale = scale * std::sqrt(limit / pixels) * 0.999;
  return scale;
}

Result<RenderedPage> render_page(const PdfiumDocument& doc, std::uint32_t page_index,
                                 std::optional<TileRect> tile, float scale) {
  if (!valid_scale(scale)) {
    return fail(CoreError::invalid_argument("escala no válida: " + scale_text(scale)));
  }
  auto page = load_page(doc, page_index);
  if (!page) return fail(std::move(page.error()));
  const Api& fn = api();
  const double w = call(fn.FPDF_GetPageWidthF, page->handle());
  const double h = call(fn.FPDF_GetPageHeightF, page->handle());
  double s = std::min(scale, kMaxRenderScale);

  std::uint32_t full_w = 0, full_h = 0, bitmap_w = 0, bitmap_h = 0, x = 0, y = 0;
  if (tile) {
    if (tile->width < 1 || tile->width > kMaxTileSide || tile->height < 1 ||
        tile->height > kMaxTileSide) {
      return fail(CoreError::invalid_argument("trozo de " + std::to_string(tile->width) + "×" +
                                              std::to_string(tile->height) + " píxeles (máximo " +
                                              std::to_string(kMaxTileSide) + " de lado)"));
    }
    full_w = std::max<std::uint32_t>(1, round_u32(w * s));
    full_h = std::max<std::uint32_t>(1, round_u32(h * s));
    if (tile->x >= full_w || tile->y >= full_h) {
      return fail(
          CoreError::invalid_argument("el trozo (" + std::to_string(tile->x) + ", " +
                                      std::to_string(tile->y) + ") cae fuera de la página (" +
                                      std::to_string(full_w) + "×" + std::to_string(full_h) + ")"));
    }
    x = tile->x;
    y = tile->y;
    bitmap_w = std::min(tile->width, full_w - x);
    bitmap_h = std::min(tile->height, full_h - y);
  } else {
    s = budget_scale(w, h, s);
    full_w = std::max<std::uint32_t>(1, round_u32(w * s));
    full_h = std::max<std::uint32_t>(1, round_u32(h * s));
    bitmap_w = full_w;
    bitmap_h = full_h;
  }

  BitmapHandle bitmap(call(fn.FPDFBitmap_CreateEx, to_int(bitmap_w), to_int(bitmap_h),
                           FPDFBitmap_BGRA, static_cast<void*>(nullptr), 0));
  if (!bitmap.handle) {
    return fail(CoreError::limit_exceeded("no se pudo reservar el bitmap: " +
                                          PdfiumFailure::of(PdfiumFailure::Kind::Bitmap).text()));
  }
  draw_page(doc, *page, bitmap.handle, to_int(-static_cast<long long>(x)),
            to_int(-static_cast<long long>(y)), to_int(full_w), to_int(full_h), FPDF_ANNOT);

  const auto* buffer =
      static_cast<const std::uint8_t*>(call(fn.FPDFBitmap_GetBuffer, bitmap.handle));
  const int stride = call(fn.FPDFBitmap_GetStride, bitmap.handle);
  const int width = call(fn.FPDFBitmap_GetWidth, bitmap.handle);
  const int height = call(fn.FPDFBitmap_GetHeight, bitmap.handle);
  RenderedPage out;
  if (buffer && stride > 0 && width > 0 && height > 0) {
    const std::size_t length = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    out.pixels.assign(buffer, buffer + length);
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.stride = static_cast<std::uint32_t>(length / static_cast<std::size_t>(height));
  }
  return out;
}

namespace {

// A rendered page as 8-bit BGRA rows without padding, before encoding: the
// encoders take the channels in the order they write them, so the renderer
// is not asked to swap red and blue in the whole bitmap first.
// The buffer is the one the renderer drew into, and is not zeroed first: the
// page is filled white before it is drawn.
struct PagePixels {
  std::unique_ptr<std::uint8_t[]> bgra;
  std::size_t size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The PNG encoder filters the rows over the pixels, which are spent after it.
Result<Bytes> encode_page(PagePixels& page, PageImageFormat format) {
  return format == PageImageFormat::Png
             ? encode_png(page.bgra.get(), page.size, page.width, page.height)
             : encode_jpeg(page.bgra.get(), page.width, page.height);
}

// Everything of one page image up to the encoding; this is the part that
// needs the renderer.
Result<PagePixels> render_page_pixels(const PdfiumDocument& doc, std::int32_t page_index,
                                      float scale) {
  const Api& fn = api();
  const int n = call(fn.FPDF_GetPageCount, doc.handle());
  std::optional<Result<PdfiumPage>> loaded;
  if (page_index >= 0) loaded = load_page(doc, page_index);
  // A page the document holds but the renderer cannot load is damage in the
  // file, not a page asked for outside it.
  if (loaded && !*loaded && page_index < n) return fail(std::move(loaded->error()));
  if (!loaded || !*loaded) {
    return fail(CoreError::invalid_argument("page_index " + std::to_string(page_index) +
                                            " fuera de rango (el PDF tiene " + std::to_string(n) +
                                            " páginas, 0-indexed)"));
  }
  const PdfiumPage& page = **loaded;
  const double w = call(fn.FPDF_GetPageWidthF, page.handle());
  const double h = call(fn.FPDF_GetPageHeightF, page.handle());
  const double s = export_scale(w, h, scale);
  // At least one pixel a side, as on screen, so a tiny page still exports.
  const std::int32_t width = std::max<std::int32_t>(1, round_i32(w * s));
  const std::int32_t height = std::max<std::int32_t>(1, round_i32(h * s));

  // The renderer draws into our buffer, rows without padding, so the encoder
  // takes the pixels as they are drawn.
  const long long stride = 4LL * width;
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  std::unique_ptr<std::uint8_t[]> pixels;
  if (stride <= std::numeric_limits<int>::max()) {
    pixels.reset(new (std::nothrow) std::uint8_t[size]);
  }
  BitmapHandle bitmap(pixels ? call(fn.FPDFBitmap_CreateEx, width, height, FPDFBitmap_BGRA,
                                    static_cast<void*>(pixels.get()), static_cast<int>(stride))
                             : nullptr);
  if (!bitmap.handle) {
    return fail(CoreError::write("pdfium no pudo renderizar la página " +
                                 std::to_string(page_index) + ": " +
                                 PdfiumFailure::of(PdfiumFailure::Kind::Bitmap).text()));
  }
  draw_page(doc, page, bitmap.handle, 0, 0, width, height, FPDF_ANNOT);

  const auto* buffer =
      static_cast<const std::uint8_t*>(call(fn.FPDFBitmap_GetBuffer, bitmap.handle));
  const int bitmap_stride = call(fn.FPDFBitmap_GetStride, bitmap.handle);
  const int bw = call(fn.FPDFBitmap_GetWidth, bitmap.handle);
  const int bh = call(fn.FPDFBitmap_GetHeight, bitmap.handle);
  const int format_got = call(fn.FPDFBitmap_GetFormat, bitmap.handle);
  if (format_got != FPDFBitmap_BGRA) {
    return fail(CoreError::write(
        "no se pudo convertir el bitmap de pdfium a imagen: formato de bitmap inesperado " +
        std::to_string(format_got)));
  }
  if (buffer != pixels.get() || bw != width || bh != height || bitmap_stride != stride) {
    return fail(CoreError::write(
        "no se pudo convertir el bitmap de pdfium a imagen: el búfer es más corto que la imagen"));
  }
  bitmap.reset();
  return PagePixels{std::move(pixels), size, static_cast<std::uint32_t>(width),
                    static_cast<std::uint32_t>(height)};
}

}  // namespace

Result<Bytes> render_page_image(const PdfiumDocument& doc, std::int32_t page_index,
                                PageImageFormat format, float scale) {
  auto pixels = render_page_pixels(doc, page_index, scale);
  if (!pixels) return fail(std::move(pixels.error()));
  try {
    return encode_page(*pixels, format);
  } catch (const std::bad_alloc&) {
    return fail(png_failure("sin memoria"));
  }
}

Status export_one_page(const PdfiumDocument& doc, std::int32_t page_index, PageImageFormat format,
                       float scale, std::vector<Bytes>& images) {
  auto image = render_page_image(doc, page_index, format, scale);
  if (!image) return fail(std::move(image.error()));
  images.push_back(std::move(*image));
  return {};
}

namespace {

// Encodes page images on worker threads while the calling thread renders the
// next pages: rendering takes the renderer's one lock, encoding needs none.
// The renderer waits while two pages are queued, or while the pixels in the
// pool would pass the budget, so the memory held stays bounded. Without any
// worker the calling thread encodes each page itself.
class EncodePool {
 public:
  EncodePool(unsigned workers, std::size_t pages, PageImageFormat format)
      : format_(format), results_(pages) {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  EncodePool(const EncodePool&) = delete;
  EncodePool& operator=(const EncodePool&) = delete;
  ~EncodePool() { finish(); }

  // Hands in the page at index (within the run); false once an encoding has
  // failed, when rendering more pages would be wasted.
  bool submit(std::size_t index, PagePixels pixels) {
    const std::size_t size = pixels.size;
    if (threads_.empty()) {
      results_[index] = encode_guarded(pixels);
      return bool(*results_[index]);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] {
      return failed_ ||
             (queue_.size() < kQueued && (held_ == 0 || held_ + size <= kEncodeMemoryBudget));
    });
    if (failed_) return false;
    held_ += size;
    queue_.push_back({index, std::move(pixels)});
    ready_.notify_one();
    return true;
  }

  // Waits until every page handed in has its result.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  std::vector<std::optional<Result<Bytes>>>& results() { return results_; }

 private:
  static constexpr std::size_t kQueued = 2;

  struct Item {
    std::size_t index = 0;
    PagePixels pixels;
  };

  void work() {
    for (;;) {
      Item item;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return;
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      Result<Bytes> encoded = encode_guarded(item.pixels);
      const std::size_t size = item.pixels.size;
      item.pixels.bgra.reset();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= size;
        if (!encoded) failed_ = true;
        results_[item.index] = std::move(encoded);
      }
      room_.notify_one();
    }
  }

  Result<Bytes> encode_guarded(PagePixels& pixels) const {
    try {
      return encode_page(pixels, format_);
    } catch (const std::exception& e) {
      return fail(
          CoreError::write(std::string("no se pudo codificar la imagen de salida: ") + e.what()));
    }
  }

  const PageImageFormat format_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<Item> queue_;
  std::size_t held_ = 0;  // pixel bytes queued or being encoded
  bool closed_ = false;
  bool failed_ = false;
  std::vector<std::optional<Result<Bytes>>> results_;
  std::vector<std::thread> threads_;
};

// Never more encoders than processors this process may use.
unsigned encode_workers(std::size_t pages) {
  return static_cast<unsigned>(
      std::min<std::size_t>({cpus::usable(), std::size_t{kMaxEncodeWorkers}, pages}));
}

}  // namespace

Result<std::vector<Bytes>> export_pages(std::span<const std::uint8_t> bytes, std::uint32_t first,
                                        std::uint32_t count, float scale, PageImageFormat format) {
  if (!valid_scale(scale)) {
    return fail(CoreError::invalid_argument("scale debe ser un número finito > 0 (recibido " +
                                            scale_text(scale) + ")"));
  }
  if (auto loaded = load_library(); !loaded) {
    return fail(CoreError::invalid_argument(loaded.error()));
  }
  auto doc = open_loaded(nullptr, bytes, std::nullopt);
  if (!doc) return fail(std::move(doc.error()));
  return export_pages(*doc, first, count, scale, format);
}

Result<std::vector<Bytes>> export_pages(const PdfiumDocument& doc, std::uint32_t first,
                                        std::uint32_t count, float scale, PageImageFormat format) {
  if (!valid_scale(scale)) {
    return fail(CoreError::invalid_argument("scale debe ser un número finito > 0 (recibido " +
                                            scale_text(scale) + ")"));
  }
  const int count_reported = call(api().FPDF_GetPageCount, doc.handle());
  const std::uint32_t n = count_reported < 0 ? 0 : static_cast<std::uint32_t>(count_reported);
  if (first >= n) {
    return fail(CoreError::invalid_argument("first " + std::to_string(first) +
                                            " fuera de rango (el PDF tiene " + std::to_string(n) +
                                            " páginas, 0-indexed)"));
  }
  const std::uint64_t sum = std::uint64_t{first} + count;
  const std::uint32_t end =
      static_cast<std::uint32_t>(std::min<std::uint64_t>({sum, 0xFFFFFFFFull, std::uint64_t{n}}));
  const std::size_t pages = end > first ? end - first : 0;
  const unsigned workers = encode_workers(pages);
  std::vector<Bytes> images;
  images.reserve(pages);
  if (workers < 2) {
    for (std::uint32_t i = first; i < end; ++i) {
      if (auto done = export_one_page(doc, static_cast<std::int32_t>(i), format, scale, images);
          !done) {
        return fail(std::move(done.error()));
      }
    }
    return images;
  }

  // Rendered here in page order, encoded by the pool. The outcome is that of
  // doing the pages one after another: the images in page order, or the
  // error of the first page that fails.
  EncodePool pool(workers, pages, format);
  std::optional<CoreError> render_error;
  std::size_t handed = 0;
  for (std::uint32_t i = first; i < end; ++i) {
    auto pixels = render_page_pixels(doc, static_cast<std::int32_t>(i), scale);
    if (!pixels) {
      render_error = std::move(pixels.error());
      break;
    }
    const bool more = pool.submit(i - first, std::move(*pixels));
    ++handed;
    if (!more) break;
  }
  pool.finish();
  for (std::size_t k = 0; k < handed; ++k) {
    // A page left out after a failed encoding comes after that failure.
    auto& slot = pool.results()[k];
    if (!slot) break;
    if (!*slot) return fail(std::move(slot->error()));
    images.push_back(std::move(**slot));
  }
  if (render_error) return fail(std::move(*render_error));
  return images;
}

}  // namespace zv::pdfium
