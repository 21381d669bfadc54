/*
 * Checks building a PDF with one page per image, and the entry point that either merges PDFs or
 * takes the image route depending on a mode string. Outputs are reopened to read page boxes,
 * content and image streams, and rendered to compare pixels, so both the structure and the visible
 * result are covered. Failures are compared by kind and text, down to the image position in the
 * message.
 */
#include "zvcore/tools/images_to_pdf.h"

#include <gtest/gtest.h>

#include "zvcore/images/jpeg.h"
#include "zvcore/tools/merge.h"
#include "zvtest/image_fixtures.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Bytes;

std::string content_of(QPDFObjectHandle page) {
  auto buf = page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// The image is looked up in the page's own /Resources, so the same name /Im0 can stand for a
// different image on another page.
QPDFObjectHandle image_of(QPDFObjectHandle page) {
  return page.getKey("/Resources").getKey("/XObject").getKey("/Im0");
}

TEST(ImagesToPdf, NeedsAtLeastOneImage) {
  auto r = images_to_pdf::images_to_pdf({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::invalid_argument("images no puede estar vacío"));
}

TEST(ImagesToPdf, OnePagePerImageAtOnePointPerPixel) {
  const std::vector<Bytes> images = {
      testing::make_png(testing::split_image(800, 600, {255, 0, 0}, {0, 0, 255})),
      testing::make_jpeg(testing::solid_image(40, 30, {0, 160, 0})),
      testing::make_png(testing::solid_image(20, 50, {90})),
  };
  auto pdf = images_to_pdf::images_to_pdf(images);
  ASSERT_TRUE(pdf) << pdf.error().message;
  auto check = testing::qpdf_check(*pdf);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(std::string(pdf->begin(), pdf->begin() + 8), "%PDF-1.5");

  auto out = testing::open_pdf(*pdf);
  ASSERT_EQ(out->pages.size(), 3u);
  EXPECT_EQ(out->pages[0].getKey("/MediaBox").unparse(), "[ 0 0 800 600 ]");
  EXPECT_EQ(out->pages[1].getKey("/MediaBox").unparse(), "[ 0 0 40 30 ]");
  EXPECT_EQ(out->pages[2].getKey("/MediaBox").unparse(), "[ 0 0 20 50 ]");
  // PDF draws an image in a unit square, so the cm matrix scales it to the page, here 800 by 600
  // points for as many pixels. q and Q keep that scaling from outliving the drawing.
  EXPECT_EQ(content_of(out->pages[0]), "q\n800 0 0 600 0 0 cm\n/Im0 Do\nQ");
  EXPECT_EQ(content_of(out->pages[2]), "q\n20 0 0 50 0 0 cm\n/Im0 Do\nQ");
  EXPECT_EQ(image_of(out->pages[1]).getDict().getKey("/Filter").unparse(), "/DCTDecode");
  EXPECT_EQ(image_of(out->pages[2]).getDict().getKey("/ColorSpace").unparse(), "/DeviceGray");

  // The source pixels, in place: red on the left, blue on the right.
  auto page = testing::render_page(*pdf, 1);
  ASSERT_EQ(page.width, 800);
  ASSERT_EQ(page.height, 600);
  // The colours meet at x = 400. Sampling at 397 and 403 avoids smoothing at the seam but still
  // notices a shifted or mirrored image.
  EXPECT_TRUE(testing::near(page.at(10, 10), {255, 0, 0}, 2));
  EXPECT_TRUE(testing::near(page.at(397, 598), {255, 0, 0}, 2));
  EXPECT_TRUE(testing::near(page.at(403, 1), {0, 0, 255}, 2));
  EXPECT_TRUE(testing::near(page.at(799, 300), {0, 0, 255}, 2));
  // render_page counts pages from 1, whereas out->pages is indexed from 0, so 2 is the JPEG. Its
  // colour tolerance is 8 instead of 2 because JPEG is lossy.
  auto jpeg_page = testing::render_page(*pdf, 2);
  ASSERT_EQ(jpeg_page.width, 40);
  EXPECT_TRUE(testing::near(jpeg_page.at(20, 15), {0, 160, 0}, 8));
  auto grey_page = testing::render_page(*pdf, 3);
  EXPECT_TRUE(testing::near(grey_page.at(10, 25), {90, 90, 90}, 2));
}

TEST(ImagesToPdf, PngAlphaIsCompositedOverThePage) {
  // Left half fully transparent, right half half-transparent red.
  const Bytes png =
      testing::make_png(testing::split_image(60, 20, {0, 255, 0, 0}, {255, 0, 0, 128}));
  auto pdf = images_to_pdf::images_to_pdf(std::vector<Bytes>{png});
  ASSERT_TRUE(pdf) << pdf.error().message;
  EXPECT_EQ(testing::qpdf_check(*pdf).status, 0);
  auto out = testing::open_pdf(*pdf);
  auto image = image_of(out->pages[0]);
  ASSERT_TRUE(image.getDict().getKey("/SMask").isStream());
  auto page = testing::render_page(*pdf, 1);
  ASSERT_EQ(page.width, 60);
  // Alpha 0 lets the white page through, and the green stored under it must not show.
  EXPECT_TRUE(testing::near(page.at(5, 10), {255, 255, 255}, 2));
  // Alpha 128 over white keeps red at 255 and leaves green and blue at 255 x (1 - 128 / 255) =
  // 127.
  EXPECT_TRUE(testing::near(page.at(50, 10), {255, 127, 127}, 3));
}

TEST(ImagesToPdf, JpegGoesInAsItIsLessItsMetadata) {
  const Bytes base = testing::make_jpeg(testing::split_image(32, 16, {250, 250, 0}, {0, 0, 0}));
  Bytes meta = testing::jpeg_segment(0xE1, "Exif");
  const auto comment = testing::jpeg_segment(0xFE, "made by a camera");
  meta.insert(meta.end(), comment.begin(), comment.end());
  const Bytes tagged = testing::insert_after_soi(base, meta);
  auto pdf = images_to_pdf::images_to_pdf(std::vector<Bytes>{tagged});
  ASSERT_TRUE(pdf) << pdf.error().message;
  auto out = testing::open_pdf(*pdf);
  auto raw = image_of(out->pages[0]).getRawStreamData();
  // Comparing raw stream bytes shows that the JPEG data was copied and not encoded again, with
  // both inserted segments gone.
  EXPECT_EQ(Bytes(raw->getBuffer(), raw->getBuffer() + raw->getSize()), base);
  auto page = testing::render_page(*pdf, 1);
  EXPECT_TRUE(testing::near(page.at(4, 8), {250, 250, 0}, 8));
  EXPECT_TRUE(testing::near(page.at(28, 8), {0, 0, 0}, 8));
}

TEST(ImagesToPdf, FailuresNameTheImagePosition) {
  const Bytes good = testing::make_png(testing::solid_image(2, 2, {1, 2, 3}));
  const Bytes png = testing::make_png(testing::solid_image(8, 8, {1, 2, 3}));
  struct Case {
    const char* name;
    Bytes second;
    CoreError expected;
  };
  // Positions count from 0, so the second image is #1. The limit message comes through without a
  // position, while the unsupported-format and parse messages get the prefix.
  const Case cases[] = {
      {"unsupported", testing::to_bytes("GIF89a"),
       about(CoreError::invalid_argument(
                 "imagen #1: formato de imagen no soportado (solo JPEG y PNG)"),
             CoreErrorCause::Image)},
      {"over the cap",
       testing::PngShape{.width = 10000, .height = 8001, .write_idat = false}.build(),
       about(CoreError::limit_exceeded(
                 "la imagen PNG mide 10000x8001 px, por encima del tope de 80000000 píxeles"),
             CoreErrorCause::Image, 80'000'000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Good images on both sides show that one bad image fails the whole call, with no partial PDF
    // returned.
    auto r = images_to_pdf::images_to_pdf(std::vector<Bytes>{good, c.second, good});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }
  // Cutting 16 bytes removes the 12-byte IEND chunk and the 4-byte checksum of the chunk before
  // it. The header is intact, so the size can still be read and the failure comes later.
  auto truncated = images_to_pdf::images_to_pdf(
      std::vector<Bytes>{good, Bytes(png.begin(), png.begin() + png.size() - 16)});
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().kind, CoreErrorKind::Parse);
  EXPECT_TRUE(truncated.error().message.starts_with("imagen #1: PNG ilegible: "))
      << truncated.error().message;
}

TEST(MergeOrImagesToPdf, ModeChoosesTheTool) {
  const Bytes png = testing::make_png(testing::solid_image(30, 20, {0, 0, 255}));
  const Bytes jpeg = testing::make_jpeg(testing::solid_image(10, 40, {0, 160, 0}));
  const Bytes pdf = testing::simple_pdf(2);
  const Bytes images_pdf = *images_to_pdf::images_to_pdf(std::vector<Bytes>{png});
  struct Case {
    const char* mode;
    std::vector<Bytes> files;
    // Holds the outcome of calling the chosen tool directly, or the error expected from it.
    // Comparing PDFs byte for byte relies on the tools giving the same output for the same input.
    Result<Bytes> expected;
  };
  const Case cases[] = {
      {"merge", {pdf, pdf}, merge::merge(std::vector<Bytes>{pdf, pdf})},
      // Appending images to a document: the images' PDF comes second.
      {"merge", {pdf, images_pdf}, merge::merge(std::vector<Bytes>{pdf, images_pdf})},
      {"merge",
       {pdf},
       fail(CoreError::invalid_argument("merge requiere al menos 2 PDFs de entrada"))},
      {"merge", {}, fail(CoreError::invalid_argument("merge requiere al menos 2 PDFs de entrada"))},
      {"images", {png, jpeg}, images_to_pdf::images_to_pdf(std::vector<Bytes>{png, jpeg})},
      {"", {png}, images_to_pdf::images_to_pdf(std::vector<Bytes>{png})},
      {"images", {}, fail(CoreError::invalid_argument("images no puede estar vacío"))},
      // Only the exact word merges; PDFs given to the image path are not images.
      {"Merge",
       {pdf, pdf},
       fail(about(CoreError::invalid_argument(
                      "imagen #0: formato de imagen no soportado (solo JPEG y PNG)"),
                  CoreErrorCause::Image))},
  };
  for (const auto& c : cases) {
    // The leading :: is needed because testing alone finds zv::testing, which holds the fixtures.
    SCOPED_TRACE(::testing::Message() << "mode '" << c.mode << "', " << c.files.size() << " files");
    auto r = images_to_pdf::merge_or_images_to_pdf(c.files, c.mode);
    // Success has to agree first, since the branches below read either both values or both errors.
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << (r ? "" : r.error().message);
    if (r) {
      EXPECT_EQ(*r, *c.expected);
    } else {
      EXPECT_EQ(r.error(), c.expected.error());
    }
  }

  auto appended = images_to_pdf::merge_or_images_to_pdf({pdf, images_pdf}, "merge");
  ASSERT_TRUE(appended) << appended.error().message;
  EXPECT_EQ(testing::qpdf_check(*appended).status, 0);
  auto out = testing::open_pdf(*appended);
  // Two pages from simple_pdf(2) plus one for the image give 3, with the 30 x 20 image page last.
  ASSERT_EQ(out->pages.size(), 3u);
  EXPECT_EQ(out->pages[2].getKey("/MediaBox").unparse(), "[ 0 0 30 20 ]");
  auto page = testing::render_page(*appended, 3);
  EXPECT_TRUE(testing::near(page.at(15, 10), {0, 0, 255}, 2));
}

}  // namespace
}  // namespace zv
