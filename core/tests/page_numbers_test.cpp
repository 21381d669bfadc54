/*
 * Checks add_page_numbers by its results: small PDFs are built in memory and stamped, then judged
 * by the returned error, the text that pdftotext extracts or the raw content streams. Expected
 * positions are worked out by hand from the page box and from text_width. The actual ones come
 * from stamp_origin, which reads the last content stream of a page and so depends on the stamp
 * being appended after the page's own content. The tests share no state and can run in any order.
 */
#include "zvcore/tools/page_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zvcore/fonts.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/stamp_texts.h"

namespace zv {
namespace {

using testing::PageShape;
using testing::PdfBuilder;

// NaN compares false with every number, so a check written as size <= 0 would let it through. The
// infinities cover sizes that do have a sign but cannot be drawn.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// An empty box is assigned as well, which is how a test asks for a page that has no MediaBox.
PageShape box_page(std::optional<testing::Box> box, std::optional<long long> rotate = {}) {
  PageShape shape;
  shape.media_box = box;
  shape.rotate = rotate;
  return shape;
}

PageShape content_page(std::string content) {
  PageShape shape;
  shape.content = std::move(content);
  return shape;
}

// Width in points of a text at a size, as the tool measures it.
float text_width(const std::string& text, float size) {
  auto set = fonts::load_font_set("X");
  // Layout widths are in thousandths of the font size: a width of 500 at size 10 is 5 points.
  return size * fonts::layout_text(*set, text).width / 1000.0f;
}

// The translation of the first "cm" of the stamp stream (the page's last).
std::pair<float, float> stamp_origin(const Bytes& pdf, int page) {
  const auto contents = testing::page_contents(pdf, page);
  const std::string& s = contents.back();
  const auto line_end = s.find(" cm\n");
  // If the operator is on the first line of the stream, rfind returns npos and adding 1 wraps to
  // 0, so the line is still read from its start.
  const auto line_start = s.rfind('\n', line_end) + 1;
  std::istringstream in(s.substr(line_start, line_end - line_start));
  // A cm takes six operands and the translation is the last two. The first four are read just to
  // get past them.
  float a, b, c, d, x, y;
  in >> a >> b >> c >> d >> x >> y;
  return {x, y};
}

TEST(PageNumbers, RefusesBadArgumentsBeforeReadingThePdf) {
  // The bytes cannot be parsed, so an invalid-argument error proves that the arguments were
  // checked first; reading the PDF earlier would give a parse error instead.
  const Bytes garbage = testing::to_bytes("not a pdf");
  struct Case {
    std::string text;
    float size;
    std::string message;
  } cases[] = {
      {"", 12, "template no puede estar vacío"},  {"{page}", 0, "font_size debe ser > 0"},
      {"{page}", -3, "font_size debe ser > 0"},   {"{page}", kNaN, "font_size debe ser > 0"},
      {"{page}", kInf, "font_size debe ser > 0"}, {"{page}", -kInf, "font_size debe ser > 0"},
  };
  for (const auto& c : cases) {
    auto out =
        page_numbers::add_page_numbers(garbage, c.text, StampPosition::BottomCenter, c.size, {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), CoreError::invalid_argument(c.message)) << c.size;
  }
  // Both arguments are bad here, and the message shows which check wins: the template is tested
  // before the size.
  auto empty_first = page_numbers::add_page_numbers(garbage, "", StampPosition::TopLeft, kNaN, {});
  EXPECT_EQ(empty_first.error().message, "template no puede estar vacío");
}

TEST(PageNumbers, ReportsMissingPagesAndUnreadableInput) {
  // Page 1 exists and page 3 does not. One bad number fails the whole call, so no PDF with part of
  // the stamps comes back.
  auto missing = page_numbers::add_page_numbers(testing::simple_pdf(2), "{page}",
                                                StampPosition::TopLeft, 12, {1, 3});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), CoreError::invalid_argument("la página 3 no existe en el PDF"));
  auto unreadable = page_numbers::add_page_numbers(testing::to_bytes("%PDF-1.4 junk"), "{page}",
                                                   StampPosition::TopLeft, 12, {});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, CoreErrorKind::Parse);
}

TEST(PageNumbers, PlaceholdersUseThePageNumberAndTheDocumentTotal) {
  // The list is out of order and leaves out page 1. {total} must still be 3, the pages of the
  // document, and not 2, the pages listed, and a placeholder used twice is replaced both times.
  auto out = page_numbers::add_page_numbers(testing::simple_pdf(3), "Page {page} of {total} {page}",
                                            StampPosition::BottomCenter, 12, {3, 2});
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(testing::qpdf_check(*out).status, 0);
  EXPECT_EQ(testing::pdftotext(*out, 1).output.find("of 3"), std::string::npos);
  EXPECT_NE(testing::pdftotext(*out, 2).output.find("Page 2 of 3 2"), std::string::npos);
  EXPECT_NE(testing::pdftotext(*out, 3).output.find("Page 3 of 3 3"), std::string::npos);
  // A template without placeholders is the same on every page.
  auto fixed = page_numbers::add_page_numbers(testing::simple_pdf(2), "Draft",
                                              StampPosition::TopLeft, 12, {});
  ASSERT_TRUE(fixed);
  for (int p : {1, 2})
    EXPECT_NE(testing::pdftotext(*fixed, p).output.find("Draft"), std::string::npos);
}

TEST(PageNumbers, SevenPositionsMeasuredFromTheMediaBox) {
  const float size = 10;
  // Centred and right-aligned positions depend on the width of the text, so it is measured at the
  // size used for stamping.
  const float w = text_width("7", size);
  // A box whose origin is not 0, 0: distances stay the same from its edges.
  const auto pdf = PdfBuilder().page(box_page(testing::Box{100, 200, 400, 700})).build();
  // The box is 300 wide and 500 high and the margin is 36. Left is 100 + 36 = 136, bottom is 200 +
  // 36 = 236, and top is 700 - 36 - 8 = 656, the last 8 points making room for the text at size
  // 10. The centre height is 200 + (500 - 10) / 2 = 445.
  struct Case {
    StampPosition position;
    float x, y;
  } cases[] = {
      {StampPosition::TopLeft, 136, 700 - 36 - 8},
      {StampPosition::TopCenter, 100 + (300 - w) * 0.5f, 700 - 36 - 8},
      {StampPosition::TopRight, 400 - 36 - w, 700 - 36 - 8},
      {StampPosition::BottomLeft, 136, 236},
      {StampPosition::BottomCenter, 100 + (300 - w) * 0.5f, 236},
      {StampPosition::BottomRight, 400 - 36 - w, 236},
      {StampPosition::Center, 100 + (300 - w) * 0.5f, 200 + (500 - size) * 0.5f},
  };
  for (const auto& c : cases) {
    auto out = page_numbers::add_page_numbers(pdf, "7", c.position, size, {});
    ASSERT_TRUE(out);
    // The numbers come back from decimal text in the stream, so they are compared with a small
    // tolerance.
    const auto [x, y] = stamp_origin(*out, 1);
    EXPECT_NEAR(x, c.x, 1e-3) << static_cast<int>(c.position);
    EXPECT_NEAR(y, c.y, 1e-3) << static_cast<int>(c.position);
  }
}

TEST(PageNumbers, PageWithoutMediaBoxIsA4AndATurnedPageIsStampedAsShown) {
  const auto pdf = PdfBuilder()
                       .page(box_page(std::nullopt))
                       .page(box_page(testing::Box{0, 0, 612, 792}, 90))
                       .build();
  auto out = page_numbers::add_page_numbers(pdf, "1", StampPosition::TopLeft, 10, {});
  ASSERT_TRUE(out);
  // Without a box the page counts as 842 points high, which puts the text at 842 - 36 - 8 = 798.
  // Whole numbers like these are exact in a float, so the pairs can be compared with ==.
  EXPECT_EQ(stamp_origin(*out, 1), (std::pair<float, float>{36, 842 - 36 - 8}));
  // Shown 792 x 612: the top-left corner as shown is the page's bottom-left
  // one, and the text runs up the page's left edge.
  EXPECT_EQ(stamp_origin(*out, 2), (std::pair<float, float>{612 - (612 - 36 - 8), 36}));
  // The quarter turn is a cm of its own, with no translation. It has to follow the one that moves
  // the origin, since stamp_origin takes the first cm it finds.
  EXPECT_NE(testing::page_contents(*out, 2).back().find("\n0 1 -1 0 0 0 cm\n"), std::string::npos);
}

TEST(PageNumbers, PageListedTwiceIsStampedTwice) {
  auto out = page_numbers::add_page_numbers(testing::simple_pdf(2), "{page}",
                                            StampPosition::BottomLeft, 12, {2, 2});
  ASSERT_TRUE(out);
  // The page's own stream, isolated once, then the two stamps.
  EXPECT_EQ(testing::page_contents(*out, 2).size(), 5u);
  // Page 1 is not in the list and keeps its single stream, so the isolating streams go just to
  // stamped pages.
  EXPECT_EQ(testing::page_contents(*out, 1).size(), 1u);
  const auto contents = testing::page_contents(*out, 2);
  // Streams 0 to 2 are the page's content and the two that isolate it, which leaves the stamps at
  // 3 and 4. Equal bytes mean that the second pass places its text where the first did.
  EXPECT_EQ(contents[3], contents[4]);
}

TEST(PageNumbers, DroppedTemplateDrawsAnEmptyTextObject) {
  // A tab and a newline pass the check for an empty template, but neither leaves a character to
  // draw.
  auto out =
      page_numbers::add_page_numbers(testing::simple_pdf(1), "\t\n", StampPosition::Center, 12, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(testing::qpdf_check(*out).status, 0);
  const auto contents = testing::page_contents(*out, 1);
  // The searched text is 11 bytes long, so finding it at size - 11 proves that it ends the stream.
  // Nothing stands between the colour and ET: no font is selected and no text is shown.
  EXPECT_EQ(contents.back().find("BT\n0 g\nET\nQ"), contents.back().size() - 11);
  // With no text there is no font to register, so the page's resources stay free of the tool's
  // names.
  EXPECT_EQ(testing::page_key(*out, 1, "Resources").find("QuilletPageNum"), std::string::npos);
}

TEST(PageNumbers, PrefixAvoidsExistingNames) {
  // A font resource named the base followed by "0" rules out the base.
  const auto pdf = PdfBuilder()
                       .inherit("Resources",
                                "<< /Font << /QuilletPageNum0 << /Type /Font /Subtype /Type1 "
                                "/BaseFont /Helvetica >> >> >>")
                       .page(content_page("BT /QuilletPageNum0 9 Tf (x) Tj ET"))
                       .build();
  // The clashing font is set on the page tree and inherited, so the tool has to look beyond the
  // page's own dictionary to notice it.
  auto out = page_numbers::add_page_numbers(pdf, "1", StampPosition::Center, 12, {});
  ASSERT_TRUE(out) << error::fmt(out.error());
  const std::string resources = testing::page_key(*out, 1, "Resources");
  // The name is the base, then _2 as the first alternative, then the font index 0.
  EXPECT_NE(resources.find("/QuilletPageNum_20"), std::string::npos) << resources;
}

TEST(PageNumbers, ExtractedTextInEveryScript) {
  for (const auto& sample : testing::stamp_samples()) {
    auto out = page_numbers::add_page_numbers(testing::simple_pdf(2), sample.text,
                                              StampPosition::BottomCenter, 12, {});
    ASSERT_TRUE(out) << sample.script;
    EXPECT_EQ(testing::qpdf_check(*out).status, 0) << sample.script;
    testing::expect_extracted(*out, sample, 2);
  }
  // Numbers next to Japanese text.
  auto out = page_numbers::add_page_numbers(testing::simple_pdf(2), "ページ {page}/{total}",
                                            StampPosition::TopRight, 12, {});
  ASSERT_TRUE(out);
  EXPECT_NE(testing::pdftotext(*out, 2).output.find("ページ 2/2"), std::string::npos);
}

TEST(PageNumbers, OverflowingPositionsNeverReachTheContent) {
  // The size is finite and above zero, so the argument check accepts it. The width of eight digits
  // at 3e38 goes beyond the float maximum of about 3.4e38, and the right-aligned x is then
  // infinite. The call must fail when writing rather than put such a number in the stream.
  auto out = page_numbers::add_page_numbers(testing::simple_pdf(1), "12345678",
                                            StampPosition::TopRight, 3e38f, {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, CoreErrorKind::Write);
}

}  // namespace
}  // namespace zv
