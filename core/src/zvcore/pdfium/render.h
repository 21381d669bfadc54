// Turning pages into pixels with the renderer: one page or tile of an open
// document for the screen and for printing, and runs of pages of PDF bytes
// encoded as PNG or JPEG images. Pages are drawn with their annotations and
// form fields on opaque white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zvcore/pdfium/document.h"

namespace zv::pdfium {

inline constexpr float kMaxRenderScale = 64.0f;
inline constexpr double kPixelBudget = 80'000'000.0;
inline constexpr std::uint32_t kMaxTileSide = 8192;
// Page images of an export are encoded on up to this many threads (never more
// than the machine's cores), while the calling thread renders.
inline constexpr unsigned kMaxEncodeWorkers = 8;
// The rendered pixels waiting for or being encoded stay under this many bytes
// (one page always passes, whatever its size).
inline constexpr std::size_t kEncodeMemoryBudget = 256u << 20;

// Part of the whole-page image at the requested scale, in its pixels.
struct TileRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Opaque pixels in B, G, R, A byte order, rows top to bottom; pixels holds
// stride * height bytes.
struct RenderedPage {
  Bytes pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
};

enum class PageImageFormat : std::uint8_t { Png = 0, Jpeg = 1 };

// Any value other than 0 encodes JPEG.
inline PageImageFormat page_image_format(int value) {
  return value == 0 ? PageImageFormat::Png : PageImageFormat::Jpeg;
}

// The scale after the pixel budget: reduced (with a safety factor of 0.999)
// when a whole page of w x h points would pass 80 million pixels.
double budget_scale(double width, double height, double scale);

// An exported page image has no more pixels than an A2 sheet (420 x 594 mm,
// 1,191 x 1,684 points rounded up) would have at the scale asked, an A4 page
// at twice the resolution, nor more than the pixel budget. Pages up to A2 (and ANSI C)
// come out at the resolution asked; a larger page comes out at the lower
// resolution that gives it that many pixels, its aspect kept. A page of
// 14,400 points square at 150 dpi would otherwise take the whole budget
// (320 MB of pixels) for a file of a few hundred bytes.
inline constexpr double kExportReferenceArea = 1191.0 * 1684.0;

// The scale of an exported page image after that limit (with the same
// safety factor).
double export_scale(double width, double height, double scale);

// Draws one page, or one tile of it, for the screen (scale capped at 64).
Result<RenderedPage> render_page(const PdfiumDocument& doc, std::uint32_t page_index,
                                 std::optional<TileRect> tile, float scale);

// Renders pages first .. first + count - 1 (those that exist) of PDF bytes and
// encodes each; one image per page in page order. The bytes are borrowed.
// The images and the error are those of rendering and encoding the pages one
// after another (the first page that fails gives the error); the encoding
// runs on worker threads meanwhile.
Result<std::vector<Bytes>> export_pages(std::span<const std::uint8_t> bytes, std::uint32_t first,
                                        std::uint32_t count, float scale, PageImageFormat format);
// The same for a document already open, so that runs of pages need one open.
Result<std::vector<Bytes>> export_pages(const PdfiumDocument& doc, std::uint32_t first,
                                        std::uint32_t count, float scale, PageImageFormat format);

// One page of an open document as an encoded image.
Result<Bytes> render_page_image(const PdfiumDocument& doc, std::int32_t page_index,
                                PageImageFormat format, float scale);

// The export's per-page step: appends the page's image, or gives its error.
Status export_one_page(const PdfiumDocument& doc, std::int32_t page_index, PageImageFormat format,
                       float scale, std::vector<Bytes>& images);

}  // namespace zv::pdfium
