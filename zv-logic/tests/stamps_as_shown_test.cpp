// The stamping tools and the signature image on pages as a viewer shows
// them: a table of page shapes (crop box, media box away from 0,0, every
// quarter turn, inherited and unusual boxes and turns) by stamp. Each result
// is rendered with its crop box, as viewers show a page, and must look like
// the same stamp on a plain page of the shown size: at the same corner,
// upright, and read back by pdftotext in the same places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "zvlogic/tools/signature_image.h"
#include "zvlogic/tools/stamps.h"
#include "zvtest/image_fixtures.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::tools {
namespace {

using testing::Box;
using testing::PageShape;
using testing::PdfBuilder;

// Two points a pixel: small pictures, whole pixels at every box edge used.
constexpr double kDpi = 36;
constexpr double kPixelsPerPoint = kDpi / 72;

struct Shape {
  const char* name;
  PdfBuilder pdf;
  float shown_width;  // points, as shown
  float shown_height;
  // A crop box that leaves nothing of the media box (outside it, or empty)
  // shows nothing; the
  // stamps then go by the media box, which is what such a page is checked
  // against.
  bool by_media_box = false;
};

PdfBuilder one(PageShape shape) {
  return PdfBuilder().page(shape.drawing("q Q"));
}

std::vector<Shape> shapes() {
  const Box letter{0, 0, 612, 792};
  const Box crop{100, 150, 450, 700};
  return {
      {"plain", one(PageShape().media(letter)), 612, 792},
      {"crop box offset", one(PageShape().media(letter).crop(crop)), 350, 550},
      {"media box away from 0,0", one(PageShape().media(Box{100, 200, 500, 800})), 400, 600},
      {"turned 90", one(PageShape().media(letter).rotated(90)), 792, 612},
      {"turned 180", one(PageShape().media(letter).rotated(180)), 612, 792},
      {"turned 270", one(PageShape().media(letter).rotated(270)), 792, 612},
      {"turned 90 and cropped", one(PageShape().media(letter).crop(crop).rotated(90)), 550, 350},
      {"turned 180 and cropped", one(PageShape().media(letter).crop(crop).rotated(180)), 350, 550},
      // Unusual values, each read as our renderer shows the page.
      {"turn 450 is 90", one(PageShape().media(letter).rotated(450)), 792, 612},
      {"turn -90 is 270", one(PageShape().media(letter).rotated(-90)), 792, 612},
      {"turn 45 is upright", one(PageShape().media(letter).rotated(45)), 612, 792},
      {"a turn that is not an integer is upright",
       one(PageShape().media(letter).with("/Rotate 90.0")), 612, 792},
      {"inherited turn and crop box",
       PdfBuilder()
           .inherit("Rotate", "270")
           .inherit("CropBox", "[100 150 450 700]")
           .page(PageShape().media(letter).drawing("q Q")),
       550, 350},
      {"crop box reversed", one(PageShape().media(letter).crop(Box{450, 700, 100, 150})), 350, 550},
      {"crop box past the media box", one(PageShape().media(letter).crop(Box{300, 400, 900, 1000})),
       312, 392},
      {"crop box outside the media box",
       one(PageShape().media(letter).crop(Box{700, 900, 900, 1000})), 612, 792, true},
      {"empty crop box", one(PageShape().media(letter).crop(Box{100, 150, 100, 700})), 612, 792,
       true},
  };
}

// A tool run over the bytes of a page shown at the given size.
using Run = std::function<ToolOutcome(const Bytes&, float shown_width, float shown_height)>;

struct Stamp {
  const char* name;
  Run run;
  // Where the ink must be on a shown page, in points from its top-left
  // corner: x0, y0, x1, y1.
  std::function<Box(float, float)> region;
  // pdftotext reads level text back in place; its word boxes of a diagonal
  // line depend on the page's turn, so the watermark is checked by its
  // pixels alone.
  bool level_text = true;
};

Bytes image_4_to_1() {
  // Black on the left, grey on the right: a turned or mirrored image shows.
  return testing::make_png(testing::split_image(400, 100, {0, 0, 0}, {90, 90, 90}));
}

std::vector<Stamp> stamps() {
  return {
      {"page numbers bottom-right",
       [](const Bytes& pdf, float, float) {
         return page_numbers(
             pdf, {.template_text = "Page {page}/{total}", .position = 5, .font_size = 14}, {});
       },
       [](float w, float h) {
         return Box{w - 150, h - 70, w - 30, h - 20};
       }},
      {"header top-left",
       [](const Bytes& pdf, float, float) {
         return header_footer(
             pdf, {.header = "Quarterly report", .header_align = 0, .font_size = 14}, {});
       },
       [](float, float) {
         return Box{30, 30, 200, 60};
       }},
      {"watermark centre",
       [](const Bytes& pdf, float, float) {
         return watermark(pdf, {.text = "DRAFT", .font_size = 60, .opacity = 1.0f}, {});
       },
       [](float w, float h) {
         return Box{w / 2 - 130, h / 2 - 130, w / 2 + 130, h / 2 + 130};
       },
       false},
      {"signature top-right",
       [](const Bytes& pdf, float w, float h) {
         // Flush with the top-right corner as dragged on the preview.
         return place_signature_image(pdf, image_4_to_1(),
                                      {.page = 1,
                                       .page_width = w,
                                       .page_height = h,
                                       .x = w - 180,
                                       .y = h - 45,
                                       .width = 180,
                                       .height = 45});
       },
       [](float w, float) {
         return Box{w - 181, -1, w + 1, 46};
       }},
  };
}

Bytes changed_bytes(const ToolOutcome& outcome) {
  if (const auto* f = std::get_if<Failed>(&outcome)) {
    ADD_FAILURE() << "failed: " << f->error.message;
    return {};
  }
  const auto* c = std::get_if<Changed>(&outcome);
  if (!c) {
    ADD_FAILURE() << "not changed";
    return {};
  }
  return c->bytes;
}

testing::GrayImage shown(const Bytes& pdf, bool by_media_box) {
  const testing::Raster rgb = by_media_box ? testing::render_page(pdf, 1, static_cast<int>(kDpi))
                                           : testing::render_crop_box(pdf, 1, kDpi);
  testing::GrayImage grey;
  grey.width = rgb.width;
  grey.height = rgb.height;
  for (std::size_t i = 0; i + 2 < rgb.rgb.size(); i += 3) {
    grey.pixels.push_back(static_cast<std::uint8_t>(
        (rgb.rgb[i] * 299 + rgb.rgb[i + 1] * 587 + rgb.rgb[i + 2] * 114 + 500) / 1000));
  }
  return grey;
}

int pixels(double points) {
  return static_cast<int>(points * kPixelsPerPoint + 0.5);
}

// Pixels that differ by more than a faint edge.
int differing(const testing::GrayImage& a, const testing::GrayImage& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
    if (std::abs(a.pixels[i] - b.pixels[i]) > 64) ++n;
  }
  return n;
}

// The words pdftotext finds on the shown page, joined without spaces, and
// the box around them.
struct Read {
  std::string text;
  Box box{0, 0, 0, 0};
};
Read read_back(const Bytes& pdf, bool by_media_box) {
  Read read;
  bool first = true;
  for (const testing::WordBox& word :
       testing::pdftotext_words(pdf, 1, by_media_box ? "" : "-cropbox")) {
    read.text += word.text;
    if (first) {
      read.box = {word.x0, word.y0, word.x1, word.y1};
      first = false;
    }
    read.box = {std::min(read.box[0], word.x0), std::min(read.box[1], word.y0),
                std::max(read.box[2], word.x1), std::max(read.box[3], word.y1)};
  }
  return read;
}

TEST(StampsAsShown, LandWhereThePageIsSeenAndUpright) {
  for (const Stamp& stamp : stamps()) {
    for (const Shape& shape : shapes()) {
      const std::string what = std::string(stamp.name) + " on " + shape.name;
      const float w = shape.shown_width;
      const float h = shape.shown_height;
      const Bytes out = changed_bytes(stamp.run(shape.pdf.build(), w, h));
      const Bytes plain =
          changed_bytes(stamp.run(one(PageShape().media(Box{0, 0, w, h})).build(), w, h));
      ASSERT_FALSE(out.empty()) << what;
      ASSERT_FALSE(plain.empty()) << what;

      const testing::GrayImage got = shown(out, shape.by_media_box);
      const testing::GrayImage want = shown(plain, false);
      ASSERT_EQ(got.width, pixels(w)) << what;
      ASSERT_EQ(got.height, pixels(h)) << what;
      ASSERT_EQ(want.width, got.width) << what;
      ASSERT_EQ(want.height, got.height) << what;

      // The stamp lands in its corner of the page as shown ...
      const Box r = stamp.region(w, h);
      const int all = got.dark_pixels(0, 0, got.width, got.height, 160);
      const int inside =
          got.dark_pixels(pixels(r[0]), pixels(r[1]), pixels(r[2]), pixels(r[3]), 160);
      EXPECT_GT(all, 20) << what;
      EXPECT_EQ(inside, all) << what;
      // ... and looks as it does on a plain page of that size: upright, not
      // squeezed, not mirrored.
      EXPECT_LE(differing(got, want), std::max(8, all / 50)) << what;

      // pdftotext reads the same text over the same part of the shown page
      // (diagonal text may split into words differently).
      if (!stamp.level_text) continue;
      const Read read = read_back(out, shape.by_media_box);
      const Read expected = read_back(plain, false);
      EXPECT_EQ(read.text, expected.text) << what;
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(read.box[i], expected.box[i], 1.5) << what << ": " << read.text;
      }
    }
  }
}

}  // namespace
}  // namespace zv::tools
