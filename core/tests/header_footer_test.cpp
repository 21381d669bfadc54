#include "zvcore/tools/header_footer.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "zvcore/fonts.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/stamp_texts.h"

namespace zv {
namespace {

using testing::PageShape;
using testing::PdfBuilder;

HeaderFooterLine line(std::string text, TextAlign align = TextAlign::Center) {
  return {std::move(text), align};
}

float text_width(const std::string& text, float size) {
  auto set = fonts::load_font_set("X");
  return size * fonts::layout_text(*set, text).width / 1000.0f;
}

// The translations of the "1 0 0 1 x y cm" operations of the stamp stream.
std::vector<std::pair<float, float>> origins(const std::string& stream) {
  std::vector<std::pair<float, float>> out;
  std::istringstream in(stream);
  for (std::string l; std::getline(in, l);) {
    if (!l.starts_with("1 0 0 1 ") || !l.ends_with(" cm")) continue;
    std::istringstream nums(l.substr(8));
    float x, y;
    nums >> x >> y;
    out.emplace_back(x, y);
  }
  return out;
}

TEST(HeaderFooter, RefusesBadArgumentsBeforeReadingThePdf) {
  const Bytes garbage = testing::to_bytes("not a pdf");
  const std::string none = "header_footer requiere al menos un header o footer no vacío";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::optional<HeaderFooterLine> header, footer;
    float size;
    std::string message;
  } cases[] = {
      {std::nullopt, std::nullopt, 12, none},
      {line(""), line(""), 12, none},
      {line(""), std::nullopt, nan, none},
      {line("a"), std::nullopt, 0, "font_size debe ser > 0"},
      {std::nullopt, line("a"), -1, "font_size debe ser > 0"},
      {line("a"), line("b"), nan, "font_size debe ser > 0"},
      {line("a"), line("b"), inf, "font_size debe ser > 0"},
  };
  for (const auto& c : cases) {
    auto out = header_footer::add_header_footer(garbage, c.header, c.footer, c.size, {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), CoreError::invalid_argument(c.message));
  }
}

TEST(HeaderFooter, BandsAlignOnTheMediaBox) {
  const float size = 10;
  const std::string text = "Header text";
  const float w = text_width(text, size);
  struct Case {
    TextAlign align;
    float x;
  } cases[] = {{TextAlign::Left, 36},
               {TextAlign::Center, (612 - w) * 0.5f},
               {TextAlign::Right, 612 - 36 - w},
               {static_cast<TextAlign>(7), (612 - w) * 0.5f}};
  for (const auto& c : cases) {
    auto out = header_footer::add_header_footer(testing::simple_pdf(1), line(text, c.align),
                                                line(text, c.align), size, {});
    ASSERT_TRUE(out) << error::fmt(out.error());
    const auto contents = testing::page_contents(*out, 1);
    // Header and footer share one new stream, after the page's own between
    // its q and Q streams.
    ASSERT_EQ(contents.size(), 4u);
    const auto at = origins(contents[3]);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_NEAR(at[0].first, c.x, 1e-3);
    EXPECT_NEAR(at[0].second, 792 - 36 - 8, 1e-3);  // header first
    EXPECT_NEAR(at[1].first, c.x, 1e-3);
    EXPECT_NEAR(at[1].second, 36, 1e-3);
  }
}

TEST(HeaderFooter, PageWithoutMediaBoxUsesA4Lines) {
  PageShape no_box;
  no_box.media_box = std::nullopt;
  auto out = header_footer::add_header_footer(PdfBuilder().page(no_box).build(),
                                              line("H", TextAlign::Left),
                                              line("F", TextAlign::Left), 20, {});
  ASSERT_TRUE(out);
  const auto at = origins(testing::page_contents(*out, 1).back());
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0], (std::pair<float, float>{36, 806 - 16}));
  EXPECT_EQ(at[1], (std::pair<float, float>{36, 36}));
}

TEST(HeaderFooter, EmptyHeaderStampsOnlyTheFooter) {
  auto out = header_footer::add_header_footer(testing::simple_pdf(2), line(""),
                                              line("{page} and {total}"), 12, {2, 2});
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(testing::qpdf_check(*out).status, 0);
  EXPECT_EQ(testing::page_contents(*out, 1).size(), 1u);
  const auto page2 = testing::page_contents(*out, 2);
  ASSERT_EQ(page2.size(), 5u);  // listed twice: stamped twice, isolated once
  EXPECT_EQ(origins(page2[3]).size(), 1u);
  EXPECT_EQ(page2[3], page2[4]);
  // Placeholders stay literal; only the Latin face is registered.
  EXPECT_NE(testing::pdftotext(*out, 2).output.find("{page} and {total}"), std::string::npos);
  const std::string resources = testing::page_key(*out, 2, "Resources");
  EXPECT_NE(resources.find("/QuilletHeaderFooter0"), std::string::npos);
  EXPECT_EQ(resources.find("/QuilletHeaderFooter1"), std::string::npos);
}

TEST(HeaderFooter, SpacesAreAPresentBand) {
  auto out =
      header_footer::add_header_footer(testing::simple_pdf(1), line("   "), std::nullopt, 12, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(testing::page_contents(*out, 1).size(), 4u);
}

TEST(HeaderFooter, ExtractedTextInEveryScript) {
  for (const auto& sample : testing::stamp_samples()) {
    auto out = header_footer::add_header_footer(testing::simple_pdf(1), line(sample.text),
                                                line(sample.text, TextAlign::Right), 14, {});
    ASSERT_TRUE(out) << sample.script;
    EXPECT_EQ(testing::qpdf_check(*out).status, 0) << sample.script;
    testing::expect_extracted(*out, sample, 2);
  }
}

// Right-to-left bands read as written with pdftotext, MuPDF and our own
// extraction: a line with ligatures (lam with alef and hamza), a Hebrew one,
// and one that mixes Arabic with Latin words and digits, whose characters
// come in reading order wherever an extractor puts its spaces.
TEST(HeaderFooter, RightToLeftBandsReadAsWritten) {
  struct Case {
    std::string script, text;
    bool mixed;
  };
  const Case cases[] = {
      {"Arabic", "تقرير سري — الربع الأول", false},
      {"Hebrew", "דוח סודי — הרבעון הראשון", false},
      {"Arabic with Latin and digits", "تقرير 2024 عن Zorvia الإصدار 3.5", true},
  };
  for (const Case& c : cases) {
    auto out = header_footer::add_header_footer(testing::simple_pdf(1), line(c.text),
                                                line(c.text, TextAlign::Right), 12, {});
    ASSERT_TRUE(out) << c.script;
    EXPECT_EQ(testing::qpdf_check(*out).status, 0) << c.script;
    if (c.mixed) {
      testing::expect_extracted_in_order(*out, c.text);
    } else {
      testing::expect_extracted(*out, {c.script, c.text, true}, 2);
    }
  }
}

// Accented letters are composite glyphs in the Latin face and many CJK
// characters are composites too: both must draw ink.
TEST(HeaderFooter, AccentedAndCjkBandsDrawInk) {
  auto out = header_footer::add_header_footer(testing::simple_pdf(1), line("ÉÀÜÇÑ éàüçñ ǺőŘ"),
                                              line("漢字測試 日本語 한국어"), 20, {});
  ASSERT_TRUE(out);
  const auto image = testing::render_gray(*out, 1);
  ASSERT_EQ(image.height, 792);
  // Header baseline 792 - 36 - 16 = 740 from the bottom: rows 32 to 60.
  EXPECT_GT(image.dark_pixels(150, 30, 460, 62), 400);
  // Footer baseline 36 from the bottom: rows 736 to 760.
  EXPECT_GT(image.dark_pixels(150, 734, 460, 762), 400);
  // Nothing between them but the fixture's own line near the top.
  EXPECT_EQ(image.dark_pixels(0, 200, 612, 700), 0);
}

}  // namespace
}  // namespace zv
