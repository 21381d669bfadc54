/*
 * Checks the characters, boxes and search hits that the bridge reads from a page against the text
 * drawn on it and the word boxes reported by the pdftotext command. The tests build a small PDF in
 * memory, open it through the fixture and call the page functions with a 0-based page index.
 * Helpers turn a page's characters into one string and a run of them into one box, so a position
 * found in the string serves as an index into the characters. Boxes are measured in points from
 * the top left of the displayed page, with y growing downwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "pdfium_support.h"
#include "zvcore/utf8.h"

namespace zv::testing {
namespace {

using pdfium::PageChar;
using pdfium::PageRect;

const char* kTwoLines =
    "BT /F1 24 Tf 72 700 Td (Hello World again) Tj ET BT /F1 24 Tf 72 650 Td (The end) Tj ET";

struct Word {
  std::string text;
  PageRect box;
};

// Word boxes as pdftotext sees the displayed crop box.
std::vector<Word> pdftotext_words(const Bytes& pdf, int page) {
  const std::string path = write_temp(pdf);
  // pdftotext counts pages from 1, so page 1 here is page 0 for the bridge. The closing "-" sends
  // the result to standard output, where it is read from r.output.
  auto r = run_command("pdftotext -cropbox -bbox -f " + std::to_string(page) + " -l " +
                       std::to_string(page) + " '" + path + "' -");
  std::vector<Word> words;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    char text[256] = {};
    // Only lines where all five fields convert are words; headers and page tags fall through. The
    // limit of 255 leaves one byte of text for the terminator. The corner pairs become a position
    // and a size, the form PageRect uses. If the command yields no words, the vector is empty and
    // the caller's check for "Hello" fails.
    if (std::sscanf(line.c_str(), " <word xMin=\"%f\" yMin=\"%f\" xMax=\"%f\" yMax=\"%f\">%255[^<]",
                    &x0, &y0, &x1, &y1, text) == 5) {
      words.push_back({text, {x0, y0, x1 - x0, y1 - y0}});
    }
  }
  return words;
}

// Encodes one code point per PageChar. A byte offset in the result equals a character index only
// while the text is ASCII, which the tests that index by find() depend on.
std::string text_of(const pdfium::PageText& chars) {
  std::u32string s;
  for (const PageChar& c : chars) s.push_back(static_cast<char32_t>(c.code));
  return utf8::encode(s);
}

// The union of the boxes of chars [first, first + n).
PageRect union_of(const pdfium::PageText& chars, std::size_t first, std::size_t n) {
  // The box starts inside out, so the first character sets all four sides. The range must lie
  // within chars and hold at least one character. It should not include a generated one, whose
  // zero box would stretch the union to the page's origin.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (std::size_t i = first; i < first + n; ++i) {
    x0 = std::fmin(x0, chars[i].x);
    y0 = std::fmin(y0, chars[i].y);
    x1 = std::fmax(x1, chars[i].x + chars[i].width);
    y1 = std::fmax(y1, chars[i].y + chars[i].height);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Uses EXPECT rather than ASSERT, so one call reports every side that is off.
void expect_near(const PageRect& a, const PageRect& b, float tolerance, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.width, b.width, tolerance) << what;
  EXPECT_NEAR(a.height, b.height, tolerance) << what;
}

bool on_32nd_grid(float v) {
  return std::fabs(v * 32.0f - std::round(v * 32.0f)) < 1e-3f;
}

class PdfiumTextTest : public PdfiumTest {};

TEST_F(PdfiumTextTest, CharactersWithBoxesAndGeneratedLineBreaks) {
  const Bytes pdf = PdfBuilder().page(PageShape().drawing(kTwoLines)).build();
  auto doc = open(pdf);
  auto text = pdfium::page_text(doc, 0);
  ASSERT_TRUE(text) << error::fmt(text.error());
  ASSERT_EQ(text_of(*text), "Hello World again\nThe end");
  for (const PageChar& c : *text) {
    // A generated character is one the page content never drew, here the line break between the
    // two Tj strings, so it has no place on the page and all four values are zero.
    if (c.generated) {
      EXPECT_EQ(c.code, U'\n');
      EXPECT_EQ(c.x, 0);
      EXPECT_EQ(c.y, 0);
      EXPECT_EQ(c.width, 0);
      EXPECT_EQ(c.height, 0);
    } else {
      EXPECT_GT(c.width, 0) << c.code;
      EXPECT_GT(c.height, 0) << c.code;
      EXPECT_TRUE(on_32nd_grid(c.x) && on_32nd_grid(c.y) && on_32nd_grid(c.width) &&
                  on_32nd_grid(c.height));
    }
  }
  // "Hello World again" takes indexes 0 to 16, which puts the break at 17 and "The" at 18. Later
  // tests count on the same positions.
  EXPECT_TRUE((*text)[17].generated);
  // "Hello" starts at x = 72 with its baseline 92 points below the top.
  const PageRect hello = union_of(*text, 0, 5);
  // The tolerance is a little wider than one grid step, 1/32 = 0.03125.
  EXPECT_NEAR(hello.x, 72, 0.05);
  EXPECT_LT(hello.y, 92);
  EXPECT_GT(hello.y + hello.height, 92);
}

// Character boxes are in the displayed, upright page, crop box and rotation
// applied, as pdftotext places the same words.
TEST_F(PdfiumTextTest, BoxesFollowRotationAndCropBox) {
  // Rotation 0 covers the crop box alone; the other three turn the same cropped page. The crop
  // starts at 20, 30 instead of the origin, so forgetting to subtract it would shift the boxes far
  // beyond the tolerance.
  for (long long rotate : {0, 90, 180, 270}) {
    const Bytes pdf =
        PdfBuilder()
            .page(PageShape().rotated(rotate).crop({20, 30, 600, 780}).drawing(kTwoLines))
            .build();
    auto doc = open(pdf);
    auto text = pdfium::page_text(doc, 0);
    ASSERT_TRUE(text);
    std::map<std::string, PageRect> words;
    // Keyed by text, so a repeated word would keep only its last box. The words of kTwoLines are
    // all different.
    for (const Word& w : pdftotext_words(pdf, 1)) words[w.text] = w.box;
    ASSERT_TRUE(words.count("Hello") && words.count("end")) << rotate;
    // The reading order may change with the rotation; find the words.
    const std::string all = text_of(*text);
    const std::string what = "rotate " + std::to_string(rotate);
    ASSERT_NE(all.find("Hello"), std::string::npos) << what;
    expect_near(union_of(*text, all.find("Hello"), 5), words["Hello"], 0.05f, what);
    expect_near(union_of(*text, all.find("end"), 3), words["end"], 0.05f, what);
  }
  // On a quarter-turned page, text near the left edge of the unrotated page
  // is near the top of the displayed one.
  const Bytes turned =
      PdfBuilder()
          .page(PageShape().rotated(90).drawing("BT /F1 12 Tf 30 400 Td (Top) Tj ET"))
          .build();
  auto doc = open(turned);
  auto text = pdfium::page_text(doc, 0);
  ASSERT_TRUE(text);
  ASSERT_EQ(text_of(*text), "Top");
  EXPECT_NEAR((*text)[0].y, 30, 0.05);
  // The baseline runs down the page; the descender side is on the left.
  EXPECT_NEAR((*text)[0].x, 400 - 12 * 0.21, 1);
}

TEST_F(PdfiumTextTest, PageErrorsPassThrough) {
  // Valid indexes are 0 and 1, so 2 is the first one out of range.
  auto doc = open(simple_pdf(2));
  auto text = pdfium::page_text(doc, 2);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(),
            CoreError::invalid_argument("página 2 fuera de rango (el PDF tiene 2, 0-indexed)"));
  auto links = pdfium::page_links(doc, 5);
  ASSERT_FALSE(links);
  EXPECT_EQ(links.error().kind, CoreErrorKind::InvalidArgument);
  auto hits = pdfium::search_text(doc, 9, "Page", false);
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error(),
            CoreError::invalid_argument("página 9 fuera de rango (el PDF tiene 2, 0-indexed)"));
  auto empty = pdfium::page_text(
      open(PdfBuilder().page(PageShape().media(Box{0, 0, 100, 100}).drawing("")).build()), 0);
  // A page without text is a success with no characters, not an error. The document was a
  // temporary and is already gone when the result is read here.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(PdfiumTextTest, SearchCaseAndSpaces) {
  const Bytes pdf = PdfBuilder().page(PageShape().drawing(kTwoLines)).build();
  auto doc = open(pdf);
  // hits is the number of matches expected on the page. For example, "e" without case finds one
  // each in "Hello", "The" and "end", which makes 3.
  struct Case {
    std::string query;
    bool match_case;
    std::size_t hits;
  } cases[] = {
      {"the", false, 1},
      {"the", true, 0},
      {"The", true, 1},
      {"HELLO", false, 1},
      {"e", false, 3},
      {" World ", false, 1},
      {"again ", false, 1},  // the line break counts as
                             // the space
      {"end ", false, 0},    // nothing follows the last word: the query is not trimmed
      {"   ", false, 0},
      {"", false, 0},
      {"missing", false, 0},
  };
  for (const auto& c : cases) {
    auto hits = pdfium::search_text(doc, 0, c.query, c.match_case);
    ASSERT_TRUE(hits) << c.query;
    EXPECT_EQ(hits->size(), c.hits) << "'" << c.query << "' match case " << c.match_case;
  }
  // A blank query loads no page, so even a bad index finds nothing.
  auto blank = pdfium::search_text(doc, 99, " \t\u3000", false);
  // U+3000, the ideographic space, must count as blank like the space and the tab. Otherwise the
  // search would go on to page 99 and return an out-of-range error.
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());
}

TEST_F(PdfiumTextTest, SearchHitRectanglesCoverTheMatch) {
  const Bytes pdf = PdfBuilder()
                        .page(PageShape().rotated(90).crop({20, 30, 600, 780}).drawing(kTwoLines))
                        .build();
  auto doc = open(pdf);
  auto text = pdfium::page_text(doc, 0);
  ASSERT_TRUE(text);
  auto hits = pdfium::search_text(doc, 0, "World", false);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  ASSERT_EQ((*hits)[0].rects.size(), 1u);
  // "World" is characters 6 to 10. Hits and characters share the displayed page's coordinates, so
  // they can be compared directly even on a turned and cropped page.
  expect_near((*hits)[0].rects[0], union_of(*text, 6, 5), 0.05f, "World");
  // A match over a line break has one rectangle per line.
  auto across = pdfium::search_text(doc, 0, "again The", false);
  ASSERT_TRUE(across);
  ASSERT_EQ(across->size(), 1u);
  ASSERT_EQ((*across)[0].rects.size(), 2u);
  // The ranges 12 to 16 and 18 to 20 leave out the break at 17, which matches the query's space
  // but has no box of its own.
  expect_near((*across)[0].rects[0], union_of(*text, 12, 5), 0.05f, "again");
  expect_near((*across)[0].rects[1], union_of(*text, 18, 3), 0.05f, "The");
}

TEST_F(PdfiumTextTest, SearchStopsAtTenThousandHits) {
  std::string content = "BT /F1 4 Tf 3.6 TL 10 780 Td ";
  const std::string line(100, 'a');
  // Each ' operator moves down by the 3.6 leading before it draws, so 200 lines end at 780 - 720 =
  // 60, still on the page.
  for (int i = 0; i < 200; ++i) content += "(" + line + ") '\n";
  content += "ET";
  const Bytes pdf = PdfBuilder().page(PageShape().drawing(content)).build();
  auto doc = open(pdf);
  auto text = pdfium::page_text(doc, 0);
  ASSERT_TRUE(text);
  std::size_t a_count = 0;
  for (const PageChar& c : *text) a_count += c.code == 'a';
  // Proves that all 200 * 100 letters were read, so a smaller number of hits can only come from
  // the search limit.
  ASSERT_EQ(a_count, 20000u);
  auto hits = pdfium::search_text(doc, 0, "a", true);
  ASSERT_TRUE(hits);
  EXPECT_EQ(hits->size(), pdfium::kMaxSearchHits);
}

}  // namespace
}  // namespace zv::testing
