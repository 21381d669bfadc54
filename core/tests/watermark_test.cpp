/*
 * Stamps text on pages with add_watermark and checks the arguments it refuses, the content and
 * objects it writes, and what text extractors and a renderer make of the result. Reader reopens a
 * saved file and finds the shared form through a page's resources, while page_contents gives a
 * page's streams in order with the stamp at the end. Several expectations are literal operator
 * text, so resource names and number formatting are part of what these tests hold fixed.
 */
#include "zvcore/tools/watermark.h"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <limits>

#include "zvcore/fonts.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/stamp_texts.h"

namespace zv {
namespace {

using testing::PageShape;
using testing::PdfBuilder;

// The watermark's objects as the saved file holds them.
struct Reader {
  // Must stay declared before q. QPDF reads from this memory without copying it and loads objects
  // only when asked, so the buffer has to be filled first and destroyed last.
  std::shared_ptr<Bytes> bytes;
  QPDF q;
  explicit Reader(const Bytes& pdf) : bytes(std::make_shared<Bytes>(pdf)) {
    q.processMemoryFile("out", reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  // Pages count from 1 here. at() throws for a page that is not there, so a wrong number ends the
  // test without reading out of bounds.
  QPDFObjectHandle page(int n) { return q.getAllPages().at(static_cast<std::size_t>(n - 1)); }
  QPDFObjectHandle form(int n, const std::string& name = "QuilletWatermarkForm") {
    return page(n).getKey("/Resources").getKey("/XObject").getKey("/" + name);
  }
};

// Decodes filters such as Flate first, so the tests can search for plain operators.
std::string stream_text(QPDFObjectHandle stream) {
  auto data = stream.getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

TEST(Watermark, RefusesBadArgumentsBeforeReadingThePdf) {
  const Bytes garbage = testing::to_bytes("not a pdf");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The first failing check decides the message: the second row is wrong in all three values and
  // still reports the text. An infinite size is > 0 but gets the same message as zero.
  struct Case {
    std::string text;
    std::optional<float> rotation;
    float size;
    std::string message;
  } cases[] = {
      {"", std::nullopt, 40, "text no puede estar vacío"},
      {"", nan, nan, "text no puede estar vacío"},
      {"x", std::nullopt, 0, "font_size debe ser > 0"},
      {"x", std::nullopt, -5, "font_size debe ser > 0"},
      {"x", std::nullopt, nan, "font_size debe ser > 0"},
      {"x", 10.0f, inf, "font_size debe ser > 0"},
      {"x", nan, 40, "ángulo no válido"},
      {"x", inf, 40, "ángulo no válido"},
      {"x", -inf, 40, "ángulo no válido"},
  };
  for (const auto& c : cases) {
    auto out = watermark::add_watermark(garbage, c.text, c.rotation, c.size, 0.5f, {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), CoreError::invalid_argument(c.message)) << c.message;
  }
}

TEST(Watermark, PagesShowOneFormTurnedAboutTheMediaBoxCentre) {
  // No rotation means 45 degrees, where cosine and sine are both about 0.7071. The origin moves to
  // 306 396, the middle of a 612 x 792 page. The -0 is a negated zero sine, and the tiny number in
  // the last row is the cosine of 90 degrees in single precision, which is not exactly 0.
  struct Case {
    std::optional<float> rotation;
    std::string cm;
  } cases[] = {
      {std::nullopt, "0.70710677 0.70710677 -0.70710677 0.70710677 306 396 cm"},
      {0.0f, "1 0 -0 1 306 396 cm"},
      {-90.0f, "-0.00000004371139 -1 1 -0.00000004371139 306 396 cm"},
  };
  for (const auto& c : cases) {
    auto out = watermark::add_watermark(testing::simple_pdf(2), "DRAFT", c.rotation, 40, 0.3f, {});
    ASSERT_TRUE(out) << error::fmt(out.error());
    EXPECT_EQ(testing::qpdf_check(*out).status, 0);
    for (int p : {1, 2}) {
      EXPECT_EQ(testing::page_contents(*out, p).back(),
                "q\n/QuilletWatermarkGS gs\n" + c.cm + "\n/QuilletWatermarkForm Do\nQ");
    }
  }
}

TEST(Watermark, OneSharedFormWithItsOwnFontsAndBox) {
  const float size = 40;
  auto set = fonts::load_font_set("X");
  // Laid-out widths are in thousandths of the font size, hence the division.
  const float w = size * fonts::layout_text(*set, "DRAFT").width / 1000.0f;
  auto out =
      watermark::add_watermark(testing::simple_pdf(2), "DRAFT", std::nullopt, size, 0.5f, {});
  ASSERT_TRUE(out);
  Reader r(*out);
  auto form = r.form(1);
  ASSERT_TRUE(form.isStream());
  // The same object on both pages: the form is stored once, however many pages show it.
  EXPECT_EQ(form.getObjGen(), r.form(2).getObjGen());
  auto dict = form.getDict();
  EXPECT_EQ(dict.getKey("/Subtype").getName(), "/Form");
  EXPECT_FALSE(dict.hasKey("/Matrix"));
  EXPECT_EQ(dict.getKey("/Group").unparse(), "<< /I true /K true /S /Transparency /Type /Group >>");
  // For a text 120 wide, h would be 80 + 60 = 140, and the box would reach from -140 on the left
  // to 140 at the top.
  const float h = 2 * size + 0.5f * w;
  auto bbox = dict.getKey("/BBox");
  EXPECT_NEAR(bbox.getArrayItem(0).getNumericValue(), -h, 1e-3);
  EXPECT_NEAR(bbox.getArrayItem(3).getNumericValue(), h, 1e-3);
  EXPECT_TRUE(dict.getKey("/Resources").getKey("/Font").hasKey("/QuilletWatermark0"));
  // The form's own drawing is never turned: one translation only, grey.
  const std::string content = stream_text(form);
  // The first and last match being the same means that "cm" occurs once.
  EXPECT_EQ(content.find("cm"), content.rfind("cm"));
  EXPECT_NE(content.find(" -14 cm\nBT\n0.55 g\n"), std::string::npos) << content;
  // Each page has its own opacity object under the same name.
  auto gs1 = r.page(1).getKey("/Resources").getKey("/ExtGState").getKey("/QuilletWatermarkGS");
  auto gs2 = r.page(2).getKey("/Resources").getKey("/ExtGState").getKey("/QuilletWatermarkGS");
  EXPECT_NE(gs1.getObjGen(), gs2.getObjGen());
  EXPECT_EQ(gs1.getKey("/ca").getNumericValue(), 0.5);
}

TEST(Watermark, OpacityIsClamped) {
  // The expected values 1, 0 and 0.25 are exact in binary, so they can be compared without a
  // tolerance.
  for (auto [given, applied] :
       {std::pair{1.7f, 1.0}, std::pair{-0.2f, 0.0}, std::pair{0.25f, 0.25}}) {
    auto out = watermark::add_watermark(testing::simple_pdf(1), "x", std::nullopt, 20, given, {});
    ASSERT_TRUE(out);
    Reader r(*out);
    auto gs = r.page(1).getKey("/Resources").getKey("/ExtGState").getKey("/QuilletWatermarkGS");
    // /ca governs filling and /CA stroking; both have to carry the clamped value.
    EXPECT_EQ(gs.getKey("/ca").getNumericValue(), applied);
    EXPECT_EQ(gs.getKey("/CA").getNumericValue(), applied);
  }
}

TEST(Watermark, PageWithoutMediaBoxAndPageListedTwice) {
  PageShape no_box;
  no_box.media_box = std::nullopt;
  auto out =
      watermark::add_watermark(PdfBuilder().page(no_box).build(), "x", 0.0f, 20, 0.5f, {1, 1});
  ASSERT_TRUE(out);
  const auto contents = testing::page_contents(*out, 1);
  ASSERT_EQ(contents.size(), 5u);  // isolated once, stamped twice
  // 297.5 421 is the middle of a 595 x 842 page, the size taken when /MediaBox is missing.
  EXPECT_NE(contents[4].find("1 0 -0 1 297.5 421 cm"), std::string::npos);
  EXPECT_EQ(contents[3], contents[4]);
}

TEST(Watermark, RightToLeftTextInsideTheFormReadsInReadingOrder) {
  auto out = watermark::add_watermark(testing::simple_pdf(1), "שלום", std::nullopt, 30, 0.5f, {});
  ASSERT_TRUE(out);
  Reader r(*out);
  const std::string content = stream_text(r.form(1));
  // No marked content: the glyphs themselves are drawn in reading order,
  // which the extractors read back (level text: diagonal lines they split
  // by their own rules).
  EXPECT_EQ(content.find("BDC"), std::string::npos) << content;
  auto level = watermark::add_watermark(testing::simple_pdf(1), "שלום", 0.0f, 30, 0.5f, {});
  ASSERT_TRUE(level);
  testing::expect_extracted(*level, {"Hebrew", "שלום", true});
}

TEST(Watermark, ExtractedTextInEveryScript) {
  for (const auto& sample : testing::stamp_samples()) {
    auto out = watermark::add_watermark(testing::simple_pdf(1), sample.text, 0.0f, 30, 0.5f, {});
    ASSERT_TRUE(out) << sample.script;
    EXPECT_EQ(testing::qpdf_check(*out).status, 0) << sample.script;
    testing::expect_extracted(*out, sample);
  }
}

TEST(Watermark, DiagonalTextDrawsInkThroughTheCentre) {
  auto out =
      watermark::add_watermark(testing::simple_pdf(1), "ÉÀÜ 漢字", std::nullopt, 60, 1.0f, {});
  ASSERT_TRUE(out);
  // At full opacity the 0.55 grey of the form renders as about 140, well under the limit of 200.
  // At half opacity it would be near 198, too close to count on. The first box reaches 50 pixels
  // to each side of the page centre at 306, 396.
  const auto image = testing::render_gray(*out, 1);
  ASSERT_EQ(image.height, 792);
  EXPECT_GT(image.dark_pixels(256, 346, 356, 446, 200), 200);  // around the centre
  EXPECT_EQ(image.dark_pixels(0, 700, 150, 792, 200), 0);      // far corner stays clear
}

}  // namespace
}  // namespace zv
