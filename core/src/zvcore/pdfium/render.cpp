#include "zvcore/pdfium/render.h"

#include <png.h>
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

// What the encoder writes, and why it stopped if it did.
struct PngSink {
  Bytes out;
  char error[160] = {};
};

void png_failed(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->error, sizeof sink->error, "%s", message);
  png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->out.insert(sink->out.end(), data, data + length);
}

// libpng's defaults try all five row filters on every row and deflate at
// level 6: most of an export's CPU. Three filters (none for paper and text,
// the left or upper neighbour's difference for pictures) and level 3 give
// files of about the same size, smaller on pages of text, for a third to a
// fifth of the CPU.
constexpr int kPngLevel = 3;

// The channels a page image keeps. Pages are drawn on opaque white, so the
// alpha is 255 everywhere unless the drawing left a pixel see-through, and
// pages of black text or grey scans have equal red, green and blue: those
// are written with one channel, the rest with three, and only a page with
// transparency keeps four.
enum class PngChannels { Grey = 1, Rgb = 3, Rgba = 4 };

PngChannels channels_of(const Bytes& bgra, std::size_t pixels) {
  // Over 32-bit pixels (blue in the lowest byte, alpha in the highest): the
  // AND of all alphas, and the OR of blue^green and green^red, four pixels
  // at a time.
  typedef std::uint32_t v4u32 __attribute__((vector_size(16)));
  v4u32 all = {~0u, ~0u, ~0u, ~0u}, spread = {0, 0, 0, 0};
  const std::uint8_t* p = bgra.data();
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

bool write_png(PngSink& sink, const Bytes& bgra, std::uint32_t width, std::uint32_t height,
               PngChannels channels, std::uint8_t* row_buffer) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_failed, png_warned);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Nothing with a destructor lives in this frame past this point.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, png_append, nullptr);
  const int colour_type = channels == PngChannels::Grey  ? PNG_COLOR_TYPE_GRAY
                          : channels == PngChannels::Rgb ? PNG_COLOR_TYPE_RGB
                                                         : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_UP);
  png_set_compression_level(png, kPngLevel);
  png_set_compression_buffer_size(png, 1 << 17);
  png_write_info(png, info);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* source = bgra.data() + y * row;
    std::uint8_t* out = row_buffer;
    if (channels == PngChannels::Grey) {
      for (std::uint32_t x = 0; x < width; ++x) out[x] = source[x * 4];
    } else if (channels == PngChannels::Rgb) {
      for (std::uint32_t x = 0; x < width; ++x, out += 3) {
        out[0] = source[x * 4 + 2];
        out[1] = source[x * 4 + 1];
        out[2] = source[x * 4];
      }
    } else {
      for (std::uint32_t x = 0; x < width; ++x, out += 4) {
        out[0] = source[x * 4 + 2];
        out[1] = source[x * 4 + 1];
        out[2] = source[x * 4];
        out[3] = source[x * 4 + 3];
      }
    }
    png_write_row(png, row_buffer);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

Result<Bytes> encode_png(const Bytes& bgra, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || bgra.size() / 4 / width < height) {
    return fail(CoreError::write(
        "no se pudo codificar la imagen de salida: el búfer es más corto que la imagen"));
  }
  const PngChannels channels = channels_of(bgra, static_cast<std::size_t>(width) * height);
  std::vector<std::uint8_t> row_buffer(static_cast<std::size_t>(width) *
                                       static_cast<unsigned>(channels));
  PngSink sink;
  // Pages of text come out at about a twentieth of their pixels.
  sink.out.reserve(bgra.size() / 16);
  if (!write_png(sink, bgra, width, height, channels, row_buffer.data())) {
    return fail(CoreError::write(std::string("no se pudo codificar la imagen de salida: ") +
                                 (sink.error[0] != '\0' ? sink.error : "libpng")));
  }
  return std::move(sink.out);
}

// Baseline JPEG at quality 75: the standard tables scaled by 50 %.
Result<Bytes> encode_jpeg(const Bytes& bgra, std::uint32_t width, std::uint32_t height) {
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
struct PagePixels {
  Bytes bgra;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Result<Bytes> encode_page(const PagePixels& page, PageImageFormat format) {
  return format == PageImageFormat::Png ? encode_png(page.bgra, page.width, page.height)
                                        : encode_jpeg(page.bgra, page.width, page.height);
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
  const double s = budget_scale(w, h, scale);
  // At least one pixel a side, as on screen, so a tiny page still exports.
  const std::int32_t width = std::max<std::int32_t>(1, round_i32(w * s));
  const std::int32_t height = std::max<std::int32_t>(1, round_i32(h * s));

  BitmapHandle bitmap(
      call(fn.FPDFBitmap_CreateEx, width, height, FPDFBitmap_BGRA, static_cast<void*>(nullptr), 0));
  if (!bitmap.handle) {
    return fail(CoreError::write("pdfium no pudo renderizar la página " +
                                 std::to_string(page_index) + ": " +
                                 PdfiumFailure::of(PdfiumFailure::Kind::Bitmap).text()));
  }
  draw_page(doc, page, bitmap.handle, 0, 0, width, height, FPDF_ANNOT);

  // The bitmap's rows, padding dropped.
  const auto* buffer =
      static_cast<const std::uint8_t*>(call(fn.FPDFBitmap_GetBuffer, bitmap.handle));
  const int stride = call(fn.FPDFBitmap_GetStride, bitmap.handle);
  const int bw = call(fn.FPDFBitmap_GetWidth, bitmap.handle);
  const int bh = call(fn.FPDFBitmap_GetHeight, bitmap.handle);
  const int format_got = call(fn.FPDFBitmap_GetFormat, bitmap.handle);
  if (format_got != FPDFBitmap_BGRA) {
    return fail(CoreError::write(
        "no se pudo convertir el bitmap de pdfium a imagen: formato de bitmap inesperado " +
        std::to_string(format_got)));
  }
  if (!buffer || bw <= 0 || bh <= 0 || static_cast<long long>(stride) < 4LL * bw) {
    return fail(CoreError::write(
        "no se pudo convertir el bitmap de pdfium a imagen: el búfer es más corto que la imagen"));
  }
  const auto img_w = static_cast<std::uint32_t>(bw);
  const auto img_h = static_cast<std::uint32_t>(bh);
  Bytes bgra(static_cast<std::size_t>(img_w) * img_h * 4);
  for (std::uint32_t row = 0; row < img_h; ++row) {
    std::memcpy(&bgra[static_cast<std::size_t>(row) * img_w * 4],
                buffer + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride),
                static_cast<std::size_t>(img_w) * 4);
  }
  return PagePixels{std::move(bgra), img_w, img_h};
}

}  // namespace

Result<Bytes> render_page_image(const PdfiumDocument& doc, std::int32_t page_index,
                                PageImageFormat format, float scale) {
  auto pixels = render_page_pixels(doc, page_index, scale);
  if (!pixels) return fail(std::move(pixels.error()));
  return encode_page(*pixels, format);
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
    const std::size_t size = pixels.bgra.size();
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
      const std::size_t size = item.pixels.bgra.size();
      Bytes().swap(item.pixels.bgra);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= size;
        if (!encoded) failed_ = true;
        results_[item.index] = std::move(encoded);
      }
      room_.notify_one();
    }
  }

  Result<Bytes> encode_guarded(const PagePixels& pixels) const {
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
