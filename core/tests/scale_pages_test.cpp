/*
 * Checks how pages are fitted onto a target size and how page sizes are named and summarised.
 * Results are read in three ways: the new media box, the placement matrix in the page's content,
 * and pixels of a rendered page, which show whether the drawing lands where the numbers say. The
 * target is turned to match each page's orientation, and a document whose pages already fit comes
 * back unchanged.
 */
#include "zvcore/tools/scale_pages.h"
#include "zvcore/doc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Box;
using testing::PageShape;
using testing::PdfBuilder;

PageShape sized(double w, double h, std::string content = "") {
  return PageShape().media(Box{0, 0, w, h}).drawing(std::move(content));
}

// Takes a page number from 1. A page without a media box gives an empty vector, which fails the
// comparison with four numbers.
std::vector<float> media_box(const Bytes& pdf, int page) {
  auto doc = doc::load_document(pdf);
  auto pages = doc::get_pages_or_err(*doc);
  auto box = doc::page_rect(*doc, (*pages)[static_cast<std::size_t>(page - 1)], "MediaBox");
  return box ? std::vector<float>(box->begin(), box->end()) : std::vector<float>{};
}

// The thresholds leave room for small colour shifts in rendering; a blend of red and white passes
// neither this test nor the one for white.
bool is_red(const std::array<int, 3>& c) {
  return c[0] > 200 && c[1] < 60 && c[2] < 60;
}
bool is_white(const std::array<int, 3>& c) {
  return c[0] > 240 && c[1] > 240 && c[2] > 240;
}

void expect_clean(const Bytes& pdf) {
  auto check = testing::qpdf_check(pdf);
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST(ScalePages, SameSizeGivesInputBack) {
  // The second page is A4 on its side and counts as fitting too.
  const Bytes a4 = PdfBuilder().page(sized(595.28, 841.89)).page(sized(841.89, 595.28)).build();
  auto out = scale_pages::scale_pages(a4, ScaleTarget::named("a4"), false);
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(*out, a4);

  // Off by 0.22 and 0.31 points, which is close enough to A4 to leave the file alone, even when
  // stretching is asked for.
  const Bytes near = PdfBuilder().page(sized(595.5, 842.2)).build();
  out = scale_pages::scale_pages(near, ScaleTarget::named("a4"), true);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, near);

  out = scale_pages::scale_pages(a4, ScaleTarget::first_page(), false);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, a4);
}

TEST(ScalePages, LandscapeLetterOntoA4) {
  const Bytes input = PdfBuilder().page(sized(792, 612, "1 0 0 rg 0 0 792 612 re f")).build();
  const Bytes copy = input;
  auto fit = scale_pages::scale_pages(input, ScaleTarget::named("a4"), false);
  ASSERT_TRUE(fit) << error::fmt(fit.error());
  EXPECT_EQ(input, copy);
  expect_clean(*fit);
  // The page is wider than high, so A4 is used lying down.
  EXPECT_EQ(media_box(*fit, 1), (std::vector<float>{0, 0, 841.89f, 595.28f}));
  EXPECT_EQ(testing::page_key(*fit, 1, "Rotate"), "");

  // Kept proportions: scale 0.9727, centred with about 35.8 points each side.
  auto page = testing::render_page(*fit, 1);
  ASSERT_EQ(page.width, 842);
  ASSERT_EQ(page.height, 596);  // 595.28 rounded up
  // One pixel is about one point. The drawing is 792 x 0.9727 = 770 wide and runs from about 36 to
  // 806, so 20 and 822 lie in the margins, 50 and 790 inside it.
  EXPECT_TRUE(is_white(page.at(20, 300)));
  EXPECT_TRUE(is_red(page.at(50, 300)));
  EXPECT_TRUE(is_red(page.at(421, 5)));
  EXPECT_TRUE(is_red(page.at(790, 590)));
  EXPECT_TRUE(is_white(page.at(822, 300)));

  auto stretched = scale_pages::scale_pages(input, ScaleTarget::named("a4"), true);
  ASSERT_TRUE(stretched);
  expect_clean(*stretched);
  page = testing::render_page(*stretched, 1);
  // Columns 2 and 839 would be white margin if the proportions had been kept.
  for (int x : {2, 421, 839}) EXPECT_TRUE(is_red(page.at(x, 300))) << x;
}

TEST(ScalePages, PlacementNumbers) {
  // The drawing's matrix, read back from the new page's content.
  const Bytes input = PdfBuilder().page(sized(792, 612, "0 0 m")).build();
  for (bool stretch : {false, true}) {
    auto out = scale_pages::scale_pages(input, ScaleTarget::named("a4"), stretch);
    ASSERT_TRUE(out);
    auto doc = doc::load_document(*out);
    auto pages = doc::get_pages_or_err(*doc);
    auto contents = doc::lookup(*doc, pages->front())->getKey("/Contents");
    ASSERT_TRUE(contents.isArray());
    auto data = doc::decode_stream(contents.getArrayItem(0));
    const std::string text(data->begin(), data->end());
    // About 1.063 across and 0.973 down. Keeping proportions takes the smaller for both, since the
    // larger would push the drawing over the edge; stretching uses each on its own axis, which
    // leaves offsets of 0. The sums are done in float because the text is compared exactly and
    // double could give other digits.
    const float rx = 841.89f / 792.0f;
    const float ry = 595.28f / 612.0f;
    const float sx = stretch ? rx : std::min(rx, ry);
    const float sy = stretch ? ry : std::min(rx, ry);
    const float tx = (841.89f - 792.0f * sx) / 2;
    const float ty = (595.28f - 612.0f * sy) / 2;
    const std::string cm = doc::format_real(sx) + " 0 0 " + doc::format_real(sy) + " " +
                           doc::format_real(tx) + " " + doc::format_real(ty) + " cm";
    // The old page is drawn as one named object under the matrix, and q and Q keep that matrix
    // from reaching anything drawn later.
    EXPECT_EQ(text, "q\n" + cm + "\n/QuilletScaled Do\nQ");
    EXPECT_NEAR(tx, stretch ? 0.0f : 35.8f, 0.1f);
  }
}

TEST(ScalePages, RotatedPageStandsUpright) {
  // Red in the lower-left quadrant of the unrotated page; shown turned.
  const Bytes input =
      PdfBuilder().page(sized(612, 792, "1 0 0 rg 0 0 306 396 re f").rotated(90)).build();
  auto out = scale_pages::scale_pages(input, ScaleTarget::named("a4"), false);
  ASSERT_TRUE(out) << error::fmt(out.error());
  expect_clean(*out);
  // The turn is now part of the drawing. A /Rotate left behind would turn the page a second time.
  EXPECT_EQ(testing::page_key(*out, 1, "Rotate"), "");
  EXPECT_EQ(media_box(*out, 1), (std::vector<float>{0, 0, 841.89f, 595.28f}));
  auto before = testing::render_page(input, 1);
  auto after = testing::render_page(*out, 1);
  ASSERT_GT(before.width, before.height);
  ASSERT_GT(after.width, after.height);
  // The renders differ in size, so they are sampled at the same fractions, the centres of the four
  // quadrants. Counting the red ones matters because two blank pages would also agree with each
  // other.
  int red_quadrants = 0;
  for (double fx : {0.25, 0.75}) {
    for (double fy : {0.25, 0.75}) {
      const auto b =
          before.at(static_cast<int>(fx * before.width), static_cast<int>(fy * before.height));
      const auto a =
          after.at(static_cast<int>(fx * after.width), static_cast<int>(fy * after.height));
      EXPECT_EQ(is_red(b), is_red(a)) << fx << " " << fy;
      red_quadrants += is_red(a);
    }
  }
  EXPECT_EQ(red_quadrants, 1);
}

TEST(ScalePages, FirstPageTargetKeepsEachOrientation) {
  const Bytes input = PdfBuilder()
                          .page(sized(612, 792, "0 0 m"))
                          .page(sized(841.89, 595.28, "0 0 m"))
                          .page(sized(100, 100, ""))
                          .build();
  auto out = scale_pages::scale_pages(input, ScaleTarget::first_page(), false);
  ASSERT_TRUE(out) << error::fmt(out.error());
  expect_clean(*out);
  EXPECT_EQ(media_box(*out, 1), (std::vector<float>{0, 0, 612, 792}));
  EXPECT_EQ(media_box(*out, 2), (std::vector<float>{0, 0, 792, 612}));
  // A square page counts as upright, so it takes the first page's size unturned.
  EXPECT_EQ(media_box(*out, 3), (std::vector<float>{0, 0, 612, 792}));
}

TEST(ScalePages, PageWithoutContentBecomesEmptyPage) {
  testing::RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // The page has no /Contents at all. It is scaled by 2 in both directions and must not gain an
  // empty drawing.
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>");
  auto out = scale_pages::scale_pages(raw.build(), ScaleTarget::custom(400, 600), false);
  ASSERT_TRUE(out) << error::fmt(out.error());
  expect_clean(*out);
  EXPECT_EQ(media_box(*out, 1), (std::vector<float>{0, 0, 400, 600}));
  EXPECT_EQ(testing::page_key(*out, 1, "Contents"), "");
}

TEST(ScalePages, RefusesBadTargets) {
  const Bytes input = testing::simple_pdf(1);
  // A first page of zero size, so taking the target from it gives 0 x 0.
  const Bytes flat = PdfBuilder().page(sized(0, 0, "0 0 m")).build();
  struct Case {
    ScaleTarget target;
    const Bytes* pdf;
    std::string message;
  };
  // Names are matched exactly, so "A4" is unknown while "a4" is valid. Messages quote the numbers
  // as given, which is why infinities and NaN have cases of their own.
  const Case cases[] = {
      {ScaleTarget::named("A4"), &input,
       "tamaño de página desconocido: A4 (válidos: a4, letter, legal, a3, a5, tabloid)"},
      {ScaleTarget::named(""), &input,
       "tamaño de página desconocido:  (válidos: a4, letter, legal, a3, a5, tabloid)"},
      {ScaleTarget::custom(0, 500), &input, "tamaño de página inválido: 0 x 500 puntos"},
      {ScaleTarget::custom(-1.5f, 500), &input, "tamaño de página inválido: -1.5 x 500 puntos"},
      {ScaleTarget::custom(INFINITY, 500), &input, "tamaño de página inválido: inf x 500 puntos"},
      {ScaleTarget::custom(500, -INFINITY), &input, "tamaño de página inválido: 500 x -inf puntos"},
      {ScaleTarget::custom(NAN, 500), &input, "tamaño de página inválido: NaN x 500 puntos"},
      {ScaleTarget::first_page(), &flat, "tamaño de página inválido: 0 x 0 puntos"},
  };
  for (const auto& c : cases) {
    auto out = scale_pages::scale_pages(*c.pdf, c.target, false);
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.error(), CoreError::invalid_argument(c.message));
  }
  // Both the bytes and the size are bad here. The parse error wins, so the document is loaded
  // before a custom size is checked.
  auto garbage =
      scale_pages::scale_pages(testing::to_bytes("not a pdf"), ScaleTarget::custom(0, 0), false);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, CoreErrorKind::Parse);
}

TEST(PageSizes, NamesAndMatching) {
  EXPECT_EQ(scale_pages::named_size("a4"), (std::pair{595.28f, 841.89f}));
  EXPECT_EQ(scale_pages::named_size("tabloid"), (std::pair{792.0f, 1224.0f}));
  EXPECT_FALSE(scale_pages::named_size("A4"));
  struct Case {
    float w, h;
    std::optional<std::string> name;
  };
  // Each side may be off by 2 points, in either orientation: 610 against 612 is still letter,
  // 609.9 is not.
  const Case cases[] = {
      {595.28f, 841.89f, "a4"},  {841.89f, 595.28f, "a4"},    {597, 843, "a4"},
      {610, 790, "letter"},      {609.9f, 792, std::nullopt}, {612, 1008, "legal"},
      {1190.55f, 841.89f, "a3"}, {419.53f, 595.28f, "a5"},    {792, 1224, "tabloid"},
      {100, 100, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scale_pages::size_name(c.w, c.h), c.name) << c.w << "x" << c.h;
}

TEST(PageSizes, Summary) {
  // Three ways to arrive at a size: 595.276 is reported rounded as 595.28, the turned page swaps
  // its sides to 792 by 612, and the crop box wins over the media box with 110 - 10 = 100 by 60 -
  // 10 = 50.
  const Bytes input = PdfBuilder()
                          .page(sized(595.276, 841.89))
                          .page(sized(612, 792).rotated(90))
                          .page(PageShape().media(Box{0, 0, 300, 200}).crop({10, 10, 110, 60}))
                          .build();
  auto summary = scale_pages::summarize_page_sizes(input);
  ASSERT_TRUE(summary) << error::fmt(summary.error());
  ASSERT_EQ(summary->pages.size(), 3u);
  const auto& p = summary->pages;
  EXPECT_EQ(p[0].page_number, 1u);
  EXPECT_EQ(p[0].width, 595.28f);
  EXPECT_EQ(p[0].height, 841.89f);
  EXPECT_EQ(p[0].size_name, "a4");
  EXPECT_FALSE(p[0].landscape);
  EXPECT_EQ(p[1].width, 792);
  EXPECT_EQ(p[1].height, 612);
  EXPECT_EQ(p[1].rotation, 90);
  EXPECT_EQ(p[1].size_name, "letter");
  EXPECT_TRUE(p[1].landscape);
  EXPECT_EQ(p[2].width, 100);
  EXPECT_EQ(p[2].height, 50);
  EXPECT_EQ(p[2].size_name, std::nullopt);
  EXPECT_TRUE(summary->sizes_differ);

  struct Case {
    std::vector<std::pair<double, double>> sizes;
    bool differ;
  };
  // Orientation does not count as a difference, nor does 1 point per side, but 843.5 against 842
  // does. This is stricter than the 2 points allowed for naming a size.
  const Case cases[] = {
      {{{595.28, 841.89}, {842, 595}}, false},
      {{{595, 842}, {612, 792}}, true},
      {{{595, 842}, {596, 843}}, false},
      {{{595, 842}, {595, 843.5}}, true},
      {{{612, 792}}, false},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    for (const auto& [w, h] : c.sizes) b.page(sized(w, h));
    auto s = scale_pages::summarize_page_sizes(b.build());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sizes_differ, c.differ) << c.sizes.size() << " " << c.sizes.back().first;
  }
  EXPECT_EQ(scale_pages::summarize_page_sizes(testing::to_bytes("")).error().kind,
            CoreErrorKind::Parse);
}

}  // namespace
}  // namespace zv
