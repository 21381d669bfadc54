// Bitmaps and page rendering of the stand-in: poppler draws the page with
// cairo straight into the bitmap's memory.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "standin.h"

namespace zvp {
namespace {

// cairo image surfaces stop at this many pixels a side; larger bitmaps are
// drawn in tiles.
constexpr int kMaxSurfaceSide = 32767;

// Zero marks a format that is not supported. FPDFBitmap_CreateEx refuses it, so code working on an
// existing bitmap can count on 1, 3 or 4.
int bytes_per_pixel(int format) {
  switch (format) {
    case FPDFBitmap_Gray:
      return 1;
    case FPDFBitmap_BGR:
      return 3;
    case FPDFBitmap_BGRx:
    case FPDFBitmap_BGRA:
      return 4;
    default:
      return 0;
  }
}

struct Box {
  int x0, y0, x1, y1;  // half-open
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Cuts a rectangle down to the bitmap. The sums are made in 64 bits, so a large position plus a
// large size does not overflow. In a bitmap 100 wide, x = -10 with w = 30 gives 0 to 20, while x =
// 120 with w = 10 gives 120 to 120: the last std::max makes the box empty instead of inverted.
Box clip_box(const Bitmap& b, long long x, long long y, long long w, long long h) {
  const long long x0 = std::max(0LL, x), y0 = std::max(0LL, y);
  const long long x1 = std::min<long long>(b.width, x + w);
  const long long y1 = std::min<long long>(b.height, y + h);
  return Box{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(std::max(x0, x1)),
             static_cast<int>(std::max(y0, y1))};
}

std::uint8_t* row(const Bitmap& b, int y) {
  // Widened before multiplying, since the offset of a late row in a big bitmap can exceed an int.
  return b.buffer + static_cast<std::ptrdiff_t>(y) * b.stride;
}

// Swaps blue and red in place, for callers that want R, G, B order.
void swap_red_blue(const Bitmap& b, const Box& box) {
  const int bpp = bytes_per_pixel(b.format);
  // Gray has a single channel and nothing to swap.
  if (bpp < 3) return;
  for (int y = box.y0; y < box.y1; ++y) {
    std::uint8_t* p = row(b, y) + static_cast<std::ptrdiff_t>(box.x0) * bpp;
    for (int x = box.x0; x < box.x1; ++x, p += bpp) std::swap(p[0], p[2]);
  }
}

// cairo works on premultiplied pixels; the bitmap holds straight alpha.
void premultiply(const Bitmap& b, const Box& box) {
  for (int y = box.y0; y < box.y1; ++y) {
    std::uint8_t* p = row(b, y) + static_cast<std::ptrdiff_t>(box.x0) * 4;
    for (int x = box.x0; x < box.x1; ++x, p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      // Adding 127 rounds to the nearest value: 200 at alpha 128 becomes 100. At alpha 0 the
      // colour becomes 0 and cannot be recovered afterwards.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
    }
  }
}

void unpremultiply(const Bitmap& b, const Box& box) {
  for (int y = box.y0; y < box.y1; ++y) {
    std::uint8_t* p = row(b, y) + static_cast<std::ptrdiff_t>(box.x0) * 4;
    for (int x = box.x0; x < box.x1; ++x, p += 4) {
      const unsigned a = p[3];
      // Opaque pixels need no change, and alpha 0 would divide by zero.
      if (a == 255 || a == 0) continue;
      for (int c = 0; c < 3; ++c) {
        // Undoes premultiply up to rounding: 100 at alpha 128 gives 199, where 200 went in. The
        // limit of 255 catches a channel larger than its alpha, which would otherwise wrap around
        // in the byte.
        p[c] = static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
      }
    }
  }
}

void to_grayscale(const Bitmap& b, const Box& box) {
  const int bpp = bytes_per_pixel(b.format);
  if (bpp < 3) return;
  for (int y = box.y0; y < box.y1; ++y) {
    std::uint8_t* p = row(b, y) + static_cast<std::ptrdiff_t>(box.x0) * bpp;
    for (int x = box.x0; x < box.x1; ++x, p += bpp) {
      // Expects blue, green, red in memory, so it has to run before the channels are swapped for a
      // reversed bitmap. The weights add up to 1000, which keeps white at 255, and the 500 rounds.
      // Alpha is left alone.
      const auto g = static_cast<std::uint8_t>((p[2] * 299 + p[1] * 587 + p[0] * 114 + 500) / 1000);
      p[0] = p[1] = p[2] = g;
    }
  }
}

// The transformation from the displayed page (points) into bitmap pixels.
cairo_matrix_t page_matrix(const Page& page, int start_x, int start_y, int size_x, int size_y,
                           int rotate) {
  const double w = page.width, h = page.height;
  cairo_matrix_t m;
  // Brings any number of turns, negative ones included, into 0 to 3: -1 becomes 3.
  switch (((rotate % 4) + 4) % 4) {
    case 1: {  // a quarter turn clockwise: (u, v) -> (h - v, u)
      // On a quarter turn the page's height runs across the target's width, so the scales are
      // taken crosswise. The page's top-left corner lands at start_x + size_x, start_y, the top
      // right of the target.
      const double kx = size_x / h, ky = size_y / w;
      cairo_matrix_init(&m, 0, ky, -kx, 0, start_x + h * kx, start_y);
      break;
    }
    case 2: {
      const double kx = size_x / w, ky = size_y / h;
      cairo_matrix_init(&m, -kx, 0, 0, -ky, start_x + w * kx, start_y + h * ky);
      break;
    }
    case 3: {  // (u, v) -> (v, w - u)
      const double kx = size_x / h, ky = size_y / w;
      cairo_matrix_init(&m, 0, -ky, kx, 0, start_x, start_y + w * ky);
      break;
    }
    default:
      cairo_matrix_init(&m, size_x / w, 0, 0, size_y / h, start_x, start_y);
      break;
  }
  return m;
}

// Hides every annotation but the form widgets for one drawing and puts the
// flags back afterwards.
class AnnotationsHidden {
 public:
  explicit AnnotationsHidden(PopplerPage* page) : mapping_(poppler_page_get_annot_mapping(page)) {
    for (GList* it = mapping_; it; it = it->next) {
      auto* annot = static_cast<PopplerAnnotMapping*>(it->data)->annot;
      // Widgets stay visible because form fields are drawn with the page; FPDF_FFLDraw adds
      // nothing later.
      if (poppler_annot_get_annot_type(annot) == POPPLER_ANNOT_WIDGET) continue;
      const PopplerAnnotFlag flags = poppler_annot_get_flags(annot);
      // The flags are saved as they were, so an annotation that was already hidden stays hidden
      // after the drawing.
      saved_.emplace_back(annot, flags);
      poppler_annot_set_flags(annot,
                              static_cast<PopplerAnnotFlag>(flags | POPPLER_ANNOT_FLAG_HIDDEN));
    }
  }
  ~AnnotationsHidden() {
    // The flags go back before the mapping is freed, since saved_ holds plain pointers to
    // annotations that the mapping keeps alive.
    for (auto& [annot, flags] : saved_) poppler_annot_set_flags(annot, flags);
    poppler_page_free_annot_mapping(mapping_);
  }
  // A copy would free the same mapping a second time.
  AnnotationsHidden(const AnnotationsHidden&) = delete;
  AnnotationsHidden& operator=(const AnnotationsHidden&) = delete;

 private:
  GList* mapping_;
  std::vector<std::pair<PopplerAnnot*, PopplerAnnotFlag>> saved_;
};

// Draws the page into a 32-bit target (premultiplied B, G, R, A in memory),
// tile by tile within cairo's size limit.
void draw(std::uint8_t* data, int stride, cairo_format_t format, const Box& box, Page& page,
          const cairo_matrix_t& m) {
  // A box 70000 pixels wide is drawn in tiles of 32767, 32767 and 4466. The whole page is rendered
  // for each tile, and cairo clips it to the surface.
  for (int ty = box.y0; ty < box.y1; ty += kMaxSurfaceSide) {
    const int th = std::min(kMaxSurfaceSide, box.y1 - ty);
    for (int tx = box.x0; tx < box.x1; tx += kMaxSurfaceSide) {
      const int tw = std::min(kMaxSurfaceSide, box.x1 - tx);
      // The surface has no memory of its own: it starts at the tile's first pixel and uses the
      // stride of the full bitmap, so drawing goes straight into place.
      cairo_surface_t* surface = cairo_image_surface_create_for_data(
          data + static_cast<std::ptrdiff_t>(ty) * stride + static_cast<std::ptrdiff_t>(tx) * 4,
          format, tw, th, stride);
      cairo_t* cr = cairo_create(surface);
      cairo_matrix_t tile = m;
      // Moves the tile's corner to the surface's origin, so neighbouring tiles join up.
      tile.x0 -= tx;
      tile.y0 -= ty;
      cairo_set_matrix(cr, &tile);
      poppler_page_render(page.page, cr);
      cairo_destroy(cr);
      // Pending drawing must reach the memory before the caller reads the pixels directly.
      cairo_surface_flush(surface);
      cairo_surface_destroy(surface);
    }
  }
}

}  // namespace
}  // namespace zvp

using namespace zvp;

ZVP_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan,
                                           int stride) {
  const int bpp = bytes_per_pixel(format);
  if (width <= 0 || height <= 0 || bpp == 0) return nullptr;
  const long long min_stride = static_cast<long long>(width) * bpp;
  long long pitch = stride;
  // A stride of 0 asks for rows padded to 4 bytes: 5 BGR pixels take 15 bytes and get 16.
  if (pitch == 0) pitch = (min_stride + 3) / 4 * 4;
  // Also turns away negative strides, which are below any minimum.
  if (pitch < min_stride || pitch > std::numeric_limits<int>::max()) return nullptr;
  const unsigned long long bytes = static_cast<unsigned long long>(pitch) * height;
  // Row offsets are computed as ptrdiff_t, so the whole buffer has to fit in that range.
  if (bytes > static_cast<unsigned long long>(std::numeric_limits<std::ptrdiff_t>::max())) {
    return nullptr;
  }
  auto* b = new Bitmap;
  b->width = width;
  b->height = height;
  b->format = format;
  b->stride = static_cast<int>(pitch);
  if (first_scan) {
    // Memory passed in stays the caller's: it is neither cleared here nor freed by
    // FPDFBitmap_Destroy, and it has to outlive the bitmap's use.
    b->buffer = static_cast<std::uint8_t*>(first_scan);
  } else {
    // The zeroed memory makes a new BGRA bitmap fully transparent.
    b->buffer = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    b->owned = true;
    if (!b->buffer) {
      delete b;
      return nullptr;
    }
  }
  return reinterpret_cast<FPDF_BITMAP>(b);
}

ZVP_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width,
                                         int height, FPDF_DWORD color) {
  Bitmap* b = from(bitmap);
  if (!b) return 0;
  const Box box = clip_box(*b, left, top, width, height);
  const auto a = static_cast<std::uint8_t>(color >> 24);
  const auto r = static_cast<std::uint8_t>(color >> 16);
  const auto g = static_cast<std::uint8_t>(color >> 8);
  const auto bl = static_cast<std::uint8_t>(color);
  const int bpp = bytes_per_pixel(b->format);
  // The colour comes as 0xAARRGGBB and is laid out in memory order: blue, green, red, alpha. BGRx
  // gets 255 in the unused byte whatever alpha was asked for.
  std::uint8_t px[4] = {bl, g, r, b->format == FPDFBitmap_BGRx ? std::uint8_t{255} : a};
  if (b->format == FPDFBitmap_Gray) {
    px[0] = static_cast<std::uint8_t>((r * 299 + g * 587 + bl * 114 + 500) / 1000);
  }
  if (!box.empty()) {
    // One row is prepared and copied to each line of the box. The fill replaces the pixels, alpha
    // included, and does not blend.
    const std::size_t span = static_cast<std::size_t>(box.x1 - box.x0) * bpp;
    std::vector<std::uint8_t> pattern(span);
    for (std::size_t i = 0; i < span; i += static_cast<std::size_t>(bpp)) {
      std::memcpy(&pattern[i], px, static_cast<std::size_t>(bpp));
    }
    for (int y = box.y0; y < box.y1; ++y) {
      std::memcpy(row(*b, y) + static_cast<std::ptrdiff_t>(box.x0) * bpp, pattern.data(), span);
    }
  }
  // The opaque flag lets FPDF_RenderPageBitmap skip the alpha conversion. Any fill with alpha
  // below 255 clears it, even one that touches no pixel, and only an opaque fill of the whole
  // bitmap sets it. An opaque fill of a part says nothing about the rest, so the flag then stays
  // as it was.
  const bool whole = box.x0 == 0 && box.y0 == 0 && box.x1 == b->width && box.y1 == b->height;
  if (a != 255) {
    b->opaque = false;
  } else if (whole) {
    b->opaque = true;
  }
  return 1;
}

ZVP_EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) {
  Bitmap* b = from(bitmap);
  return b ? b->buffer : nullptr;
}

ZVP_EXPORT int FPDFBitmap_GetWidth(FPDF_BITMAP bitmap) {
  Bitmap* b = from(bitmap);
  return b ? b->width : 0;
}

ZVP_EXPORT int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap) {
  Bitmap* b = from(bitmap);
  return b ? b->height : 0;
}

ZVP_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) {
  Bitmap* b = from(bitmap);
  return b ? b->stride : 0;
}

ZVP_EXPORT int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap) {
  Bitmap* b = from(bitmap);
  return b ? b->format : FPDFBitmap_Unknown;
}

ZVP_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) {
  Bitmap* b = from(bitmap);
  if (!b) return;
  if (b->owned) std::free(b->buffer);
  delete b;
}

ZVP_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                                      int size_x, int size_y, int rotate, int flags) {
  Bitmap* b = from(bitmap);
  Page* p = from(page);
  // page_matrix divides by the page's width and height, so both must be above zero.
  if (!b || !p || size_x <= 0 || size_y <= 0 || p->width <= 0 || p->height <= 0) return;
  const Box box = clip_box(*b, start_x, start_y, size_x, size_y);
  if (box.empty()) return;
  // Built from the full target rectangle and not the clipped box, so a page that hangs over the
  // edge is cut off there instead of being squeezed.
  const cairo_matrix_t m = page_matrix(*p, start_x, start_y, size_x, size_y, rotate);
  const bool reverse = flags & FPDF_REVERSE_BYTE_ORDER;
  // Kept at function level so that the flags are put back on each way out, after the last drawing.
  std::optional<AnnotationsHidden> hidden;
  if (!(flags & FPDF_ANNOT)) hidden.emplace(p->page);

  if (b->format == FPDFBitmap_BGRA || b->format == FPDFBitmap_BGRx) {
    // In a reversed bitmap the pixels already there are in R, G, B order. They are swapped to
    // cairo's order so the page blends with the right background, and swapped back at the end.
    if (reverse) swap_red_blue(*b, box);
    // In an opaque bitmap straight and premultiplied values are the same, so both conversions can
    // be left out.
    const bool straight = b->format == FPDFBitmap_BGRA && !b->opaque;
    if (straight) premultiply(*b, box);
    draw(b->buffer, b->stride,
         b->format == FPDFBitmap_BGRA ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, box, *p, m);
    if (straight) unpremultiply(*b, box);
    if (flags & FPDF_GRAYSCALE) to_grayscale(*b, box);
    if (reverse) swap_red_blue(*b, box);
    return;
  }

  // Gray and 24-bit bitmaps are drawn through an opaque 32-bit copy of the
  // clipped area.
  const int w = box.x1 - box.x0, h = box.y1 - box.y0;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
  if (stride <= 0) return;
  std::vector<std::uint8_t> tmp(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
  const int bpp = bytes_per_pixel(b->format);
  // The existing pixels are copied in first, because the page is drawn over them and the whole
  // area is written back afterwards.
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = row(*b, box.y0 + y) + static_cast<std::ptrdiff_t>(box.x0) * bpp;
    std::uint8_t* dst = &tmp[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride)];
    for (int x = 0; x < w; ++x, src += bpp, dst += 4) {
      if (bpp == 1) {
        dst[0] = dst[1] = dst[2] = src[0];
      } else {
        dst[0] = reverse ? src[2] : src[0];
        dst[1] = src[1];
        dst[2] = reverse ? src[0] : src[2];
      }
      dst[3] = 255;
    }
  }
  // The copy begins at the box's corner, not the bitmap's: with box.x0 = 50, what belongs at x =
  // 50 has to land at 0.
  cairo_matrix_t shifted = m;
  shifted.x0 -= box.x0;
  shifted.y0 -= box.y0;
  draw(tmp.data(), stride, CAIRO_FORMAT_RGB24, Box{0, 0, w, h}, *p, shifted);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* dst = row(*b, box.y0 + y) + static_cast<std::ptrdiff_t>(box.x0) * bpp;
    const std::uint8_t* src = &tmp[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride)];
    for (int x = 0; x < w; ++x, src += 4, dst += bpp) {
      if (bpp == 1) {
        // Gray bitmaps are always reduced to luminance, with or without FPDF_GRAYSCALE.
        dst[0] =
            static_cast<std::uint8_t>((src[2] * 299 + src[1] * 587 + src[0] * 114 + 500) / 1000);
      } else {
        std::uint8_t r = src[2], g = src[1], bl = src[0];
        if (flags & FPDF_GRAYSCALE) {
          r = g = bl = static_cast<std::uint8_t>((r * 299 + g * 587 + bl * 114 + 500) / 1000);
        }
        // The swap done while copying in is repeated here, so a reversed bitmap gets its R, G, B
        // order back.
        dst[0] = reverse ? r : bl;
        dst[1] = g;
        dst[2] = reverse ? bl : r;
      }
    }
  }
}

// Form widgets are drawn from their appearance streams together with the
// page, so there is nothing left to draw here.
ZVP_EXPORT void FPDF_FFLDraw(FPDF_FORMHANDLE, FPDF_BITMAP, FPDF_PAGE, int, int, int, int, int,
                             int) {}
