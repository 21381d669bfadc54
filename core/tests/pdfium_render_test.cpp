#include <gtest/gtest.h>

#include <png.h>
#include <turbojpeg.h>
#include <array>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "pdfium_support.h"
#include "zvtest/bulky_pages.h"
#include "zvtest/shaped_pdfs.h"

namespace zv::testing {
namespace {

using pdfium::PageImageFormat;
using pdfium::RenderedPage;
using pdfium::TileRect;

// Vector art, text and an image on a 300 x 200 page.
std::string art_content() {
  return "1 0 0 rg 20 20 80 60 re f "
         "0 0.5 0 RG 4 w 120 30 m 180 90 l 240 30 l s "
         "0 0 1 rg 200 150 m 260 190 290 110 250 120 c f "
         "BT /F1 14 Tf 0.2 0.2 0.2 rg 20 172 Td (Zorvia 123 render) Tj ET "
         "q 96 0 0 54 30 100 cm /Im1 Do Q";
}

// A smooth 48 x 36 RGB gradient.
std::string gradient_pixels() {
  std::string px;
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 48; ++x) {
      px.push_back(static_cast<char>(x * 5));
      px.push_back(static_cast<char>(y * 7));
      px.push_back(static_cast<char>(128));
    }
  }
  return px;
}

// One page of art (with extra page entries), plus whatever objects add.
Bytes art_pdf(const std::string& extra = "", const std::string& catalog = "",
              const std::function<void(RawPdf&)>& add = {}) {
  RawPdf raw = raw_pages({RawPage(art_content(),
                                  extra + " /Resources << /Font << /F1 3 0 R >> "
                                          "/XObject << /Im1 4 0 R >> >>",
                                  Box{0, 0, 300, 200})},
                         catalog);
  raw.stream(4,
             "/Type /XObject /Subtype /Image /Width 48 /Height 36 /ColorSpace /DeviceRGB "
             "/BitsPerComponent 8",
             gradient_pixels());
  if (add) add(raw);
  return raw.build();
}

// Our BGRA pixels as RGB rows without padding.
Raster to_rgb(const RenderedPage& page) {
  Raster out{static_cast<int>(page.width), static_cast<int>(page.height), {}};
  out.rgb.reserve(static_cast<std::size_t>(page.width) * page.height * 3);
  for (std::uint32_t y = 0; y < page.height; ++y) {
    const std::uint8_t* row = &page.pixels[static_cast<std::size_t>(y) * page.stride];
    for (std::uint32_t x = 0; x < page.width; ++x) {
      out.rgb.push_back(row[x * 4 + 2]);
      out.rgb.push_back(row[x * 4 + 1]);
      out.rgb.push_back(row[x * 4]);
    }
  }
  return out;
}

struct Difference {
  double mean = 0;  // over 4 x 4 block averages, per channel
  double max = 0;
  int max_x = 0, max_y = 0;
};

// Anti-aliasing and glyph rasterising differ between renderers by a pixel
// here and there; 4 x 4 block averages keep what a reader would see.
Difference compare(const Raster& a, const Raster& b) {
  Difference d;
  std::size_t n = 0;
  for (int by = 0; by + 4 <= a.height; by += 4) {
    for (int bx = 0; bx + 4 <= a.width; bx += 4) {
      for (int c = 0; c < 3; ++c) {
        double sa = 0, sb = 0;
        for (int y = by; y < by + 4; ++y) {
          for (int x = bx; x < bx + 4; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3 + c;
            sa += a.rgb[i];
            sb += b.rgb[i];
          }
        }
        const double diff = std::fabs(sa - sb) / 16.0;
        d.mean += diff;
        if (diff > d.max) d.max = diff, d.max_x = bx, d.max_y = by;
        ++n;
      }
    }
  }
  if (n) d.mean /= static_cast<double>(n);
  return d;
}

class PdfiumRenderTest : public PdfiumTest {
 protected:
  // Renders page 0 and compares it with pdftoppm at the same scale.
  void expect_like_pdftoppm(const Bytes& pdf, float scale, const std::string& what) {
    auto doc = open(pdf);
    auto page = pdfium::render_page(doc, 0, std::nullopt, scale);
    ASSERT_TRUE(page) << error::fmt(page.error());
    const Raster theirs = render_crop_box(pdf, 1, 72.0 * scale);
    ASSERT_FALSE(theirs.rgb.empty()) << what;
    const Raster ours = to_rgb(*page);
    ASSERT_EQ(ours.width, theirs.width) << what;
    ASSERT_EQ(ours.height, theirs.height) << what;
    const Difference d = compare(ours, theirs);
    // Edges are anti-aliased a little differently (a 4 x 4 block may differ
    // by a quarter); a missing or misplaced object differs far more.
    EXPECT_LT(d.mean, 1.5) << what << " at " << d.max_x << "," << d.max_y;
    EXPECT_LT(d.max, 100) << what << " at " << d.max_x << "," << d.max_y;
  }
};

TEST_F(PdfiumRenderTest, PixelsMatchPdftoppm) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    expect_like_pdftoppm(art_pdf(), scale, "art x" + std::to_string(scale));
  }
  for (int rotate : {90, 180, 270}) {
    expect_like_pdftoppm(art_pdf("/Rotate " + std::to_string(rotate) + " /CropBox [10 20 280 196]"),
                         1.0f, "rotate " + std::to_string(rotate));
  }
}

TEST_F(PdfiumRenderTest, AnnotationsAndFormFieldsAreDrawn) {
  const Bytes pdf = art_pdf(
      "/Annots [40 0 R 41 0 R 42 0 R]", "/AcroForm << /Fields [41 0 R 42 0 R] >>", [](RawPdf& raw) {
        raw.object(40,
                   "<< /Type /Annot /Subtype /Square /Rect [150 100 290 140] /C [1 0 1] "
                   "/AP << /N 43 0 R >> >>");
        raw.stream(43, "/Type /XObject /Subtype /Form /BBox [0 0 140 40]",
                   "1 0 1 RG 6 w 3 3 134 34 re S");
        raw.object(41,
                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filled) /Rect [20 "
                   "60 140 90] /P 10 0 R /AP << /N 44 0 R >> >>");
        raw.stream(44,
                   "/Type /XObject /Subtype /Form /BBox [0 0 120 30] /Resources << /Font << "
                   "/F1 3 0 R >> >>",
                   "0.9 0.9 0.2 rg 0 0 120 30 re f BT /F1 14 Tf 0 0 0 rg 6 9 Td (Filled) Tj ET");
        raw.object(42,
                   "<< /Type /Annot /Subtype /Widget /FT /Btn /T (ok) /V /Yes /AS /Yes /Rect "
                   "[250 20 280 50] /P 10 0 R /AP << /N << /Yes 45 0 R /Off 46 0 R >> >> >>");
        raw.stream(45, "/Type /XObject /Subtype /Form /BBox [0 0 30 30]",
                   "0 0.6 0 rg 0 0 30 30 re f");
        raw.stream(46, "/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "");
      });
  auto doc = open(pdf);
  EXPECT_TRUE(doc.has_form());
  expect_like_pdftoppm(pdf, 1.0f, "annotations and form");
  // The widgets really are there: the checkbox is green, the text field yellow.
  auto page = pdfium::render_page(doc, 0, std::nullopt, 1.0f);
  ASSERT_TRUE(page);
  const Raster rgb = to_rgb(*page);
  auto pixel = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(200 - y) * rgb.width + x) * 3;
    return std::array<int, 3>{rgb.rgb[i], rgb.rgb[i + 1], rgb.rgb[i + 2]};
  };
  EXPECT_EQ(pixel(265, 35), (std::array<int, 3>{0, 153, 0}));
  EXPECT_EQ(pixel(130, 85), (std::array<int, 3>{230, 230, 51}));
}

TEST_F(PdfiumRenderTest, PixelLayoutIsOpaqueBgra) {
  auto doc = open(art_pdf());
  auto page = pdfium::render_page(doc, 0, std::nullopt, 1.0f);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->width, 300u);
  EXPECT_EQ(page->height, 200u);
  EXPECT_GE(page->stride, page->width * 4);
  EXPECT_EQ(page->pixels.size(), static_cast<std::size_t>(page->stride) * page->height);
  for (std::uint32_t y = 0; y < page->height; ++y) {
    for (std::uint32_t x = 0; x < page->width; ++x) {
      ASSERT_EQ(page->pixels[y * page->stride + x * 4 + 3], 255);
    }
  }
  // The red square at PDF (20..100, 20..80): blue, green, red, alpha.
  const std::size_t at = static_cast<std::size_t>(200 - 50) * page->stride + 60 * 4;
  EXPECT_EQ(page->pixels[at], 0);
  EXPECT_EQ(page->pixels[at + 1], 0);
  EXPECT_EQ(page->pixels[at + 2], 255);
}

TEST_F(PdfiumRenderTest, InvalidScalesFailBeforeThePageLoads) {
  auto doc = open(simple_pdf(1));
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float scale;
    const char* text;
  } cases[] = {{0.0f, "0"},       {-1.0f, "-1"},
               {-0.25f, "-0.25"}, {std::numeric_limits<float>::quiet_NaN(), "NaN"},
               {inf, "inf"},      {-inf, "-inf"}};
  for (const auto& c : cases) {
    auto page = pdfium::render_page(doc, 7, std::nullopt, c.scale);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(),
              CoreError::invalid_argument(std::string("escala no válida: ") + c.text));
    auto images = pdfium::export_pages(simple_pdf(1), 0, 1, c.scale, PageImageFormat::Png);
    ASSERT_FALSE(images);
    EXPECT_EQ(images.error(),
              CoreError::invalid_argument(
                  std::string("scale debe ser un número finito > 0 (recibido ") + c.text + ")"));
  }
  // Tiny positive values pass.
  EXPECT_TRUE(pdfium::render_page(doc, 0, std::nullopt, std::numeric_limits<float>::denorm_min()));
  auto out_of_range = pdfium::render_page(doc, 1, std::nullopt, 1.0f);
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error(),
            CoreError::invalid_argument("página 1 fuera de rango (el PDF tiene 1, 0-indexed)"));
}

TEST_F(PdfiumRenderTest, WholePageSizes) {
  // The pixel budget reduces a huge scale: A4 at 100 is capped to 64, then
  // brought under 80 million pixels.
  EXPECT_NEAR(pdfium::budget_scale(595, 842, 64), 12.6236, 1e-3);
  auto a4 = open(PdfBuilder().page(PageShape().media(Box{0, 0, 595, 842})).build());
  auto big = pdfium::render_page(a4, 0, std::nullopt, 100.0f);
  ASSERT_TRUE(big) << error::fmt(big.error());
  EXPECT_EQ(big->width, 7511u);
  EXPECT_EQ(big->height, 10629u);
  EXPECT_LE(std::uint64_t{big->width} * big->height, 80'000'000u);
  big = {};

  // A page whose scaled size rounds to nothing still gives one pixel.
  auto tiny = pdfium::render_page(a4, 0, std::nullopt, 0.0001f);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 1u);
  EXPECT_EQ(tiny->height, 1u);
  EXPECT_EQ(tiny->pixels.size(), tiny->stride);
}

TEST_F(PdfiumRenderTest, Tiles) {
  auto doc = open(art_pdf());
  // The page is 600 x 400 at scale 2.
  auto edge = pdfium::render_page(doc, 0, TileRect{500, 300, 512, 512}, 2.0f);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->width, 100u);
  EXPECT_EQ(edge->height, 100u);
  // A tile shows the same pixels as the whole page.
  auto whole = pdfium::render_page(doc, 0, std::nullopt, 2.0f);
  ASSERT_TRUE(whole);
  auto tile = pdfium::render_page(doc, 0, TileRect{40, 30, 200, 150}, 2.0f);
  ASSERT_TRUE(tile);
  int differing = 0;
  for (std::uint32_t y = 0; y < 150; ++y) {
    for (std::uint32_t x = 0; x < 200 * 4; ++x) {
      const int a = tile->pixels[y * tile->stride + x];
      const int b = whole->pixels[(y + 30) * whole->stride + 40 * 4 + x];
      differing += std::abs(a - b) > 2;
    }
  }
  EXPECT_EQ(differing, 0);

  struct Bad {
    TileRect tile;
    std::string message;
  } bad[] = {
      {{600, 0, 10, 10}, "el trozo (600, 0) cae fuera de la página (600×400)"},
      {{0, 400, 10, 10}, "el trozo (0, 400) cae fuera de la página (600×400)"},
      {{0, 0, 8193, 512}, "trozo de 8193×512 píxeles (máximo 8192 de lado)"},
      {{0, 0, 512, 0}, "trozo de 512×0 píxeles (máximo 8192 de lado)"},
  };
  for (const auto& b : bad) {
    auto r = pdfium::render_page(doc, 0, b.tile, 2.0f);
    ASSERT_FALSE(r) << b.message;
    EXPECT_EQ(r.error(), CoreError::invalid_argument(b.message));
  }
  // Scales above 64 are capped for tiles too: 300 x 64 = 19,200 pixels wide.
  auto capped = pdfium::render_page(doc, 0, TileRect{19100, 0, 512, 512}, 1000.0f);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->width, 100u);
}

// cairo surfaces stop at 32767 pixels a side; a taller page is drawn in
// strips without a seam.
TEST_F(PdfiumRenderTest, PagesTallerThanOneSurface) {
  const Bytes pdf = PdfBuilder()
                        .page(PageShape()
                                  .media(Box{0, 0, 100, 17000})
                                  .drawing("0 0 1 rg 0 16900 100 100 re f "  // top
                                           "1 0 0 rg 0 0 100 100 re f "      // bottom
                                           "0 1 0 rg 40 0 20 17000 re f"))   // through the seam
                        .build();
  auto doc = open(pdf);
  auto page = pdfium::render_page(doc, 0, std::nullopt, 2.0f);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->height, 34000u);
  auto bgr = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &page->pixels[static_cast<std::size_t>(y) * page->stride + x * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(bgr(10, 100), (std::array<int, 3>{255, 0, 0}));    // blue at the top
  EXPECT_EQ(bgr(10, 33900), (std::array<int, 3>{0, 0, 255}));  // red at the bottom
  for (std::uint32_t y : {32760u, 32766u, 32767u, 32768u, 32775u}) {
    EXPECT_EQ(bgr(100, y), (std::array<int, 3>{0, 255, 0})) << y;
    EXPECT_EQ(bgr(10, y), (std::array<int, 3>{255, 255, 255})) << y;
  }
}

// ---- export -----------------------------------------------------------------

struct DecodedPng {
  png_uint_32 width = 0, height = 0;
  int color_type = -1, bit_depth = 0;
  std::vector<std::uint8_t> rgba;
};

DecodedPng decode_png(const Bytes& bytes) {
  DecodedPng out;
  // IHDR sits at a fixed place: width, height, bit depth, colour type.
  if (bytes.size() > 26) {
    out.bit_depth = bytes[24];
    out.color_type = bytes[25];
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) out.rgba.clear();
  return out;
}

// Stops at the first pixel where the decoded image (RGBA) is not the
// rendered page (BGRA) of the same size.
void assert_same_pixels(const DecodedPng& decoded, const RenderedPage& screen) {
  for (std::uint32_t y = 0; y < screen.height; ++y) {
    for (std::uint32_t x = 0; x < screen.width; ++x) {
      const std::uint8_t* bgra = &screen.pixels[y * screen.stride + x * 4];
      const std::uint8_t* rgba = &decoded.rgba[(y * decoded.width + x) * 4];
      ASSERT_EQ((std::array{rgba[0], rgba[1], rgba[2], rgba[3]}),
                (std::array{bgra[2], bgra[1], bgra[0], bgra[3]}))
          << x << "," << y;
    }
  }
}

TEST_F(PdfiumRenderTest, ExportRunsOfPages) {
  const Bytes ten = simple_pdf(10);
  auto images = pdfium::export_pages(ten, 3, 16, 0.5f, PageImageFormat::Png);
  ASSERT_TRUE(images) << error::fmt(images.error());
  EXPECT_EQ(images->size(), 7u);
  auto last = pdfium::export_pages(ten, 9, 0xFFFFFFFFu, 0.5f, PageImageFormat::Png);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->size(), 1u);
  auto none = pdfium::export_pages(ten, 3, 0, 0.5f, PageImageFormat::Png);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto past = pdfium::export_pages(ten, 10, 1, 1.0f, PageImageFormat::Png);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), CoreError::invalid_argument(
                              "first 10 fuera de rango (el PDF tiene 10 páginas, 0-indexed)"));

  const Bytes locked =
      PdfBuilder().pages(1).encrypt({.user_password = "pw", .revision = 4}).build();
  auto encrypted = pdfium::export_pages(locked, 0, 1, 1.0f, PageImageFormat::Png);
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error(), CoreError::encrypted(std::string(kEncryptedInputMessage)));
  auto garbage = pdfium::export_pages(to_bytes("nope"), 0, 1, 1.0f, PageImageFormat::Png);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, CoreErrorKind::Parse);
}

// The export encodes on worker threads; its files are those of doing the
// pages one after another, and each PNG is what asking libpng for the size
// first and then encoding again gives.
TEST_F(PdfiumRenderTest, ExportMatchesPagesDoneOneByOne) {
  testing::ReportShape shape;
  shape.pages = 14;
  const Bytes pdf = testing::report_pdf(shape);
  auto doc = open(pdf);
  const float scale = 0.75f;
  for (PageImageFormat format : {PageImageFormat::Png, PageImageFormat::Jpeg}) {
    SCOPED_TRACE(format == PageImageFormat::Png ? "png" : "jpeg");
    auto images = pdfium::export_pages(pdf, 1, 16, scale, format);
    ASSERT_TRUE(images) << error::fmt(images.error());
    ASSERT_EQ(images->size(), 13u);
    for (std::size_t i = 0; i < images->size(); ++i) {
      auto alone = pdfium::render_page_image(doc, static_cast<std::int32_t>(i + 1), format, scale);
      ASSERT_TRUE(alone);
      EXPECT_EQ((*images)[i], *alone) << "page " << i + 1;
    }
  }
}

// The PNG encoding is lossless and no larger than libpng's default one by
// more than a few percent: the pixels of every exported page are those of
// the page rendered for the screen, and their files together stay within
// 5 % of what libpng's simplified writer makes of the same pixels.
TEST_F(PdfiumRenderTest, ExportedPngsAreTheRenderedPixelsAtAboutTheDefaultSize) {
  testing::ReportShape shape;
  shape.pages = 6;
  const Bytes pdf = testing::report_pdf(shape);
  auto doc = open(pdf);
  const float scale = 1.5f;
  auto images = pdfium::export_pages(pdf, 0, 16, scale, PageImageFormat::Png);
  ASSERT_TRUE(images) << error::fmt(images.error());
  std::size_t ours = 0, defaults = 0;
  for (std::size_t i = 0; i < images->size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const DecodedPng decoded = decode_png((*images)[i]);
    auto screen = pdfium::render_page(doc, static_cast<std::uint32_t>(i), std::nullopt, scale);
    ASSERT_TRUE(screen);
    ASSERT_EQ(decoded.width, screen->width);
    ASSERT_EQ(decoded.height, screen->height);
    ASSERT_NO_FATAL_FAILURE(assert_same_pixels(decoded, *screen));
    // The same pixels in the file's own channels, written with libpng's
    // defaults.
    png_image again{};
    again.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&again, (*images)[i].data(), (*images)[i].size()));
    std::vector<std::uint8_t> native(PNG_IMAGE_SIZE(again));
    ASSERT_TRUE(png_image_finish_read(&again, nullptr, native.data(), 0, nullptr));
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(again);
    Bytes simple(size);
    ASSERT_TRUE(
        png_image_write_to_memory(&again, simple.data(), &size, 0, native.data(), 0, nullptr));
    ours += (*images)[i].size();
    defaults += size;
  }
  EXPECT_LE(static_cast<double>(ours), 1.05 * static_cast<double>(defaults))
      << ours << " against " << defaults;
}

// Pages are drawn on opaque white: a page image has no alpha channel to
// write, and a coloured page keeps its three channels.
TEST_F(PdfiumRenderTest, ExportedPngIsOpaqueRgbOfThePage) {
  const Bytes pdf = art_pdf("/Rotate 90");
  auto images = pdfium::export_pages(pdf, 0, 1, 1.5f, PageImageFormat::Png);
  ASSERT_TRUE(images);
  ASSERT_EQ(images->size(), 1u);
  const DecodedPng png = decode_png((*images)[0]);
  EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(png.bit_depth, 8);
  ASSERT_EQ(png.width, 300u);
  ASSERT_EQ(png.height, 450u);
  ASSERT_FALSE(png.rgba.empty());
  Raster rgb{300, 450, {}};
  for (std::size_t i = 0; i < png.rgba.size(); i += 4) {
    ASSERT_EQ(png.rgba[i + 3], 255);
    rgb.rgb.insert(rgb.rgb.end(), {png.rgba[i], png.rgba[i + 1], png.rgba[i + 2]});
  }
  const Raster theirs = render_crop_box(pdf, 1, 108);
  ASSERT_FALSE(theirs.rgb.empty());
  const Difference d = compare(rgb, theirs);
  EXPECT_LT(d.mean, 1.5);
  EXPECT_LT(d.max, 100);
}

// Noise over a gradient, as a sensor leaves it: the kind of picture whose
// PNG grows most with every channel written. grey gives one channel.
std::string photo_pixels(int width, int height, bool grey) {
  std::string px;
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < (grey ? 1 : 3); ++c) {
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>(state >> 27) - 16;
        const int base = c == 0 ? x * 200 / width : c == 1 ? y * 200 / height : 90;
        px.push_back(static_cast<char>(std::clamp(base + 30 + noise, 0, 255)));
      }
    }
  }
  return px;
}

// A page of width x height points whose content draws the image of photo
// pixels (when given) at one point per pixel, over content.
Bytes photo_page(int width, int height, const std::string& content, std::optional<bool> grey) {
  const std::string draw =
      grey ? "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im1 Do Q "
           : "";
  RawPdf raw =
      raw_pages({RawPage(draw + content,
                         " /Resources << /Font << /F1 3 0 R >> "
                         "/XObject << /Im1 4 0 R >> >>",
                         Box{0, 0, static_cast<double>(width), static_cast<double>(height)})});
  const bool g = grey.value_or(true);
  raw.stream(4,
             "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                 std::to_string(height) + " /ColorSpace " + (g ? "/DeviceGray" : "/DeviceRGB") +
                 " /BitsPerComponent 8",
             photo_pixels(width, height, g));
  return raw.build();
}

// The size of the PNG pdftoppm makes of page 1 at dpi; 0 when it fails.
std::uintmax_t pdftoppm_png_size(const Bytes& pdf, int dpi) {
  const std::string path = write_temp(pdf);
  const auto r = run_command("pdftoppm -png -r " + std::to_string(dpi) + " -singlefile '" + path +
                             "' '" + path + "-page'");
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path + "-page.png", error);
  return r.status == 0 && !error ? size : 0;
}

// Each page image is written with the channels its pixels need: grey for
// black text and grey pictures, RGB for colour; never an alpha channel of
// 255s. Its file then stays near pdftoppm's of the same page: smaller on
// text, larger by the faster encoder settings on noisy pictures and by the
// renderer's smoother edges on flat vector art. Written as RGBA these pages
// came out at 3.75, 2.8, 1.4 and 1.56 times pdftoppm's.
TEST_F(PdfiumRenderTest, ExportedPngHasThePagesChannelsAndPdftoppmsSize) {
  std::string lines = "BT /F1 11 Tf 0 g 24 TL 30 370 Td ";
  for (int i = 0; i < 14; ++i) lines += "(Line " + std::to_string(i) + " of plain black text) ' ";
  lines += "ET";
  const std::string vector_art =
      "1 0 0 rg 20 20 160 120 re f 0 0.5 0 RG 6 w 200 40 m 300 250 l 380 40 l s "
      "0 0 1 rg 40 300 m 160 390 290 210 380 330 c f";
  struct Case {
    const char* name;
    Bytes pdf;
    int colour_type;
    double most;  // of pdftoppm's size
  } cases[] = {
      {"black text", photo_page(400, 400, lines, std::nullopt), PNG_COLOR_TYPE_GRAY, 1.0},
      {"vector art", photo_page(400, 400, vector_art, std::nullopt), PNG_COLOR_TYPE_RGB, 2.0},
      {"grey photograph", photo_page(320, 240, "", true), PNG_COLOR_TYPE_GRAY, 1.1},
      {"colour photograph", photo_page(320, 240, "", false), PNG_COLOR_TYPE_RGB, 1.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto images = pdfium::export_pages(c.pdf, 0, 1, 1.0f, PageImageFormat::Png);
    ASSERT_TRUE(images) << error::fmt(images.error());
    const Bytes& png = images->front();
    const DecodedPng decoded = decode_png(png);
    EXPECT_EQ(decoded.color_type, c.colour_type);
    EXPECT_EQ(decoded.bit_depth, 8);
    const std::uintmax_t theirs = pdftoppm_png_size(c.pdf, 72);
    ASSERT_GT(theirs, 0u);
    EXPECT_LE(static_cast<double>(png.size()), c.most * static_cast<double>(theirs))
        << png.size() << " bytes against pdftoppm's " << theirs;
  }
}

// The encoder stores a row that is nearly all paper white as it is and any
// other as its difference from the row above, written over the pixels it
// reads. Every pixel comes back, whatever mix of rows and channels a page
// has, on pages as narrow as one pixel too.
TEST_F(PdfiumRenderTest, ExportedPngRowsGiveBackEveryPixel) {
  std::string lines = "BT /F1 11 Tf 0 g 24 TL 30 370 Td ";
  for (int i = 0; i < 14; ++i) lines += "(Line " + std::to_string(i) + " of plain black text) ' ";
  lines += "ET";
  const std::string vector_art =
      "1 0 0 rg 20 20 160 120 re f 0 0.5 0 RG 6 w 200 40 m 300 250 l 380 40 l s";
  struct Case {
    const char* name;
    Bytes pdf;
    int colour_type;
  } cases[] = {
      {"black text", photo_page(400, 400, lines, std::nullopt), PNG_COLOR_TYPE_GRAY},
      {"grey photograph in a corner",
       photo_page(320, 240, "q 160 0 0 120 0 0 cm /Im1 Do Q", std::nullopt), PNG_COLOR_TYPE_GRAY},
      {"thin grey stripe on white rows",
       photo_page(320, 240, "q 8 0 0 240 100 0 cm /Im1 Do Q", std::nullopt), PNG_COLOR_TYPE_GRAY},
      {"colour photograph", photo_page(320, 240, "", false), PNG_COLOR_TYPE_RGB},
      {"vector art over white", photo_page(400, 400, vector_art, std::nullopt), PNG_COLOR_TYPE_RGB},
      {"grey photograph of an odd width", photo_page(37, 60, "", true), PNG_COLOR_TYPE_GRAY},
      {"colour photograph of an odd width", photo_page(37, 60, "", false), PNG_COLOR_TYPE_RGB},
      {"grey page one pixel wide", photo_page(1, 40, "", true), PNG_COLOR_TYPE_GRAY},
      {"colour page one pixel wide", photo_page(1, 40, "", false), PNG_COLOR_TYPE_RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto images = pdfium::export_pages(c.pdf, 0, 1, 1.0f, PageImageFormat::Png);
    ASSERT_TRUE(images) << error::fmt(images.error());
    const DecodedPng decoded = decode_png(images->front());
    EXPECT_EQ(decoded.color_type, c.colour_type);
    auto doc = open(c.pdf);
    auto screen = pdfium::render_page(doc, 0, std::nullopt, 1.0f);
    ASSERT_TRUE(screen);
    ASSERT_EQ(decoded.width, screen->width);
    ASSERT_EQ(decoded.height, screen->height);
    ASSERT_EQ(decoded.rgba.size(), std::size_t{screen->width} * screen->height * 4);
    ASSERT_NO_FATAL_FAILURE(assert_same_pixels(decoded, *screen));
  }
}

TEST_F(PdfiumRenderTest, ExportedJpegIsBaselineRgbAtQuality75) {
  auto images = pdfium::export_pages(art_pdf(), 0, 1, 1.0f, PageImageFormat::Jpeg);
  ASSERT_TRUE(images);
  const Bytes& jpeg = (*images)[0];
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  ASSERT_EQ(tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                                &colorspace),
            0);
  tjDestroy(handle);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 200);
  EXPECT_EQ(colorspace, TJCS_YCbCr);  // three components, no alpha
  // A baseline frame (SOF0) and the first luminance quantiser 16 scaled by
  // half; entries are stored in zigzag order, so the first one is the DC.
  bool baseline = false;
  int first_luma = -1;
  for (std::size_t i = 0; i + 5 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF) continue;
    if (jpeg[i + 1] == 0xC0) baseline = true;
    if (jpeg[i + 1] == 0xDB && first_luma < 0 && (jpeg[i + 4] & 0x0F) == 0)
      first_luma = jpeg[i + 5];
  }
  EXPECT_TRUE(baseline);
  EXPECT_EQ(first_luma, 8);
  // Any format value but 0 is JPEG.
  EXPECT_EQ(pdfium::page_image_format(0), PageImageFormat::Png);
  EXPECT_EQ(pdfium::page_image_format(1), PageImageFormat::Jpeg);
  EXPECT_EQ(pdfium::page_image_format(7), PageImageFormat::Jpeg);
}

// An exported page has at most the pixels of an A2 sheet at the resolution
// asked: paper up to A2 comes out at that resolution, a larger page at a
// lower one with its aspect kept, and no page passes the pixel budget.
TEST_F(PdfiumRenderTest, ExportedPagesAreNoLargerThanA2AtTheResolution) {
  struct Case {
    const char* label;
    double w, h, dpi;
    std::uint32_t width, height;  // of the image
  } cases[] = {
      {"A4 at 150 dpi", 595, 842, 150, 1240, 1754},
      {"A4 at 600 dpi", 595, 842, 600, 4958, 7017},
      {"A3 at 600 dpi", 842, 1191, 600, 7017, 9925},
      {"A2 at 150 dpi", 1191, 1684, 150, 2481, 3508},
      {"ANSI C at 300 dpi", 1224, 1584, 300, 5100, 6600},
      {"A0 at 150 dpi", 2384, 3370, 150, 2479, 3504},
      {"A0 at 600 dpi", 2384, 3370, 600, 7515, 10624},
      {"14400 pt at 150 dpi", 14400, 14400, 150, 2947, 2947},
      {"14400 x 200 pt at 150 dpi", 14400, 200, 150, 25010, 347},
  };
  for (const auto& c : cases) {
    const double s = pdfium::export_scale(c.w, c.h, c.dpi / 72);
    EXPECT_EQ(std::lround(c.w * s), c.width) << c.label;
    EXPECT_EQ(std::lround(c.h * s), c.height) << c.label;
    EXPECT_LE(c.w * s * c.h * s, 80'000'000) << c.label;
  }
  // The page of 14,400 points square of a few hundred bytes, exported.
  const Bytes huge =
      raw_pages({RawPage("0 0 1 rg 0 0 7200 14400 re f", "", Box{0, 0, 14400, 14400})}).build();
  auto images = pdfium::export_pages(huge, 0, 1, 150.0f / 72, PageImageFormat::Png);
  ASSERT_TRUE(images) << error::fmt(images.error());
  const DecodedPng png = decode_png((*images)[0]);
  EXPECT_EQ(png.width, 2947u);
  EXPECT_EQ(png.height, 2947u);
  // The left half blue, as drawn.
  const std::size_t row = std::size_t{png.width} * 4;
  EXPECT_EQ(png.rgba[1000 * row + 100 * 4 + 2], 255);
  EXPECT_EQ(png.rgba[1000 * row + 2800 * 4 + 2], 255);
  EXPECT_EQ(png.rgba[1000 * row + 2800 * 4 + 0], 255);
  EXPECT_EQ(png.rgba[1000 * row + 100 * 4 + 0], 0);
}

// The export gives a tiny page at least one pixel a side, as rendering does.
TEST_F(PdfiumRenderTest, ExportOfATinyPageIsOnePixel) {
  const Bytes pdf = PdfBuilder().page(PageShape().media(Box{0, 0, 0.2, 0.2}).drawing("")).build();
  for (PageImageFormat format : {PageImageFormat::Png, PageImageFormat::Jpeg}) {
    auto images = pdfium::export_pages(pdf, 0, 1, 1.0f, format);
    ASSERT_TRUE(images) << error::fmt(images.error());
    ASSERT_EQ(images->size(), 1u);
    if (format == PageImageFormat::Png) {
      const DecodedPng png = decode_png((*images)[0]);
      EXPECT_EQ(png.width, 1u);
      EXPECT_EQ(png.height, 1u);
    }
  }
  auto doc = open(simple_pdf(2));
  auto negative = pdfium::render_page_image(doc, -1, PageImageFormat::Png, 1.0f);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error(),
            CoreError::invalid_argument(
                "page_index -1 fuera de rango (el PDF tiene 2 páginas, 0-indexed)"));
  auto past = pdfium::render_page_image(doc, 2, PageImageFormat::Png, 1.0f);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), CoreError::invalid_argument(
                              "page_index 2 fuera de rango (el PDF tiene 2 páginas, 0-indexed)"));
  // A page the document holds that does not load is damage, not a page
  // outside the document.
  auto broken = pdfium::export_pages(bulky_page_pdf(BulkyPage::NotADictionary), 0, 1, 1.0f,
                                     PageImageFormat::Png);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, CoreErrorKind::Parse);
  EXPECT_TRUE(broken.error().message.starts_with("pdfium no pudo cargar la página 0: "))
      << broken.error().message;
}

}  // namespace
}  // namespace zv::testing
