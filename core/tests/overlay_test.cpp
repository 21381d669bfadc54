/*
 * Lays pages of one PDF over another and judges the result in several ways: the exact text of the
 * content stream that places the overlay, the colour of single pixels in the rendered page, the
 * resource entries, and qpdf's own check of the file. Overlays are mostly pages of one solid
 * colour, so a single pixel tells which overlay page, if any, is on top. The expected placement is
 * worked out from the page sizes and turned into text by cm, to be compared with what drawing
 * reads back from the output.
 */
#include "zvcore/tools/overlay.h"
#include "zvcore/doc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "zvcore/tools/n_up.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Box;
using testing::PageShape;
using testing::PdfBuilder;
using Rgb = std::array<int, 3>;

// What a fill such as "1 0 0 rg" looks like once rendered, in channels of 0 to 255. White is the
// bare page, where nothing was drawn.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};

// The tolerance applies to each channel on its own. With 40, full red does not pass for half red
// on white (255, 128, 128), as green and blue are 128 apart.
bool near(const Rgb& c, const Rgb& want, int tolerance = 40) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(c[i] - want[i]) > tolerance) return false;
  }
  return true;
}

// A page of the given size filled with one colour.
PageShape filled(const char* rgb, double w = 200, double h = 200) {
  // rgb is the three operands of the rg operator, each 0 to 1. The rectangle covers the whole
  // media box, so any point inside the overlay shows the colour.
  return PageShape()
      .media(Box{0, 0, w, h})
      .drawing(std::string(rgb) + " rg 0 0 " + doc::format_real(static_cast<float>(w)) + " " +
               doc::format_real(static_cast<float>(h)) + " re f");
}

// Letter pages with a small mark in the bottom-left corner.
Bytes base_pages(int n, bool shared = false) {
  // The mark covers 20 by 20 points, so a black pixel at (10, 10) shows that the base content is
  // still there. With shared set, the pages use one resource dictionary.
  return PdfBuilder()
      .shared_resources(shared)
      .pages(n, PageShape().drawing("0 0 0 rg 0 0 20 20 re f"))
      .build();
}

// Sets just these two fields; page_by_page, behind and shrink_to_fit keep their defaults until a
// test changes them.
OverlayOptions opts(float opacity = 1, OverlayPosition position = OverlayPosition::Centre) {
  OverlayOptions o;
  o.opacity = opacity;
  o.position = position;
  return o;
}

Rgb pixel(const Bytes& pdf, int page, int x, int y_from_bottom) {
  auto r = testing::render_page(pdf, page);
  // Image rows count from the top and PDF coordinates from the bottom: in an image 792 rows high,
  // y 10 is row 781.
  return r.at(x, r.height - 1 - y_from_bottom);
}

// The text of the page's content stream that draws the overlay.
std::string drawing(const Bytes& pdf, int page, bool first) {
  // Expects /Contents to be an array with the overlay's drawing as a stream of its own: the last
  // one when it lies on top, the first one when it lies behind. Page numbers start at 1, the index
  // at 0.
  auto doc = doc::load_document(pdf);
  auto pages = doc::get_pages_or_err(*doc);
  auto contents = doc::lookup(*doc, (*pages)[static_cast<std::size_t>(page - 1)])
                      ->getKey("/Contents")
                      .getArrayAsVector();
  auto data = doc::decode_stream(first ? contents.front() : contents.back());
  return std::string(data->begin(), data->end());
}

// One scale for both axes and no rotation. The numbers go through format_real so that the text can
// be compared character by character.
std::string cm(float sx, float tx, float ty) {
  return doc::format_real(sx) + " 0 0 " + doc::format_real(sx) + " " + doc::format_real(tx) + " " +
         doc::format_real(ty) + " cm";
}

// Fails with qpdf's output in the message, but lets the rest of the test run.
void expect_clean(const Bytes& pdf) {
  auto check = testing::qpdf_check(pdf);
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST(Overlay, RefusesBadOptionsBeforeReading) {
  const Bytes garbage = testing::to_bytes("garbage");
  // Both inputs are garbage, so reading them first would give a Parse error; getting the argument
  // error shows that the options are checked before. NaN needs its own case, because every ordered
  // comparison with it is false.
  for (float bad : {NAN, INFINITY, -INFINITY, 1.01f, -0.1f}) {
    auto r = overlay::overlay(garbage, garbage, opts(bad));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              CoreError::invalid_argument("la opacidad tiene que estar entre 0 y 1 (llegó " +
                                          std::string(std::isnan(bad)   ? "NaN"
                                                      : std::isinf(bad) ? (bad > 0 ? "inf" : "-inf")
                                                                        : doc::format_real(bad)) +
                                          ")"));
  }
  // The cast yields a value that is none of the positions used in these tests, and it is refused
  // like a bad opacity.
  auto position = overlay::overlay(garbage, garbage, opts(1, static_cast<OverlayPosition>(7)));
  ASSERT_FALSE(position);
  EXPECT_EQ(position.error().kind, CoreErrorKind::InvalidArgument);
  // Valid options reach the reader.
  for (float fine : {0.0f, -0.0f, 1.0f}) {
    // Both ends of the range are allowed, and -0.0 compares equal to 0. The Parse error shows that
    // the options passed and the garbage was read.
    auto r = overlay::overlay(garbage, garbage, opts(fine));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreErrorKind::Parse);
  }
}

TEST(Overlay, OpaqueOverlayAtTheCentre) {
  const Bytes base = base_pages(2);
  const Bytes over = PdfBuilder().page(filled("1 0 0")).build();
  const Bytes base_copy = base, over_copy = over;
  auto r = overlay::overlay(base, over, opts());
  ASSERT_TRUE(r) << error::fmt(r.error());
  EXPECT_EQ(base, base_copy);
  EXPECT_EQ(over, over_copy);
  expect_clean(r->output);
  EXPECT_EQ(r->pages_overlaid, 2u);
  EXPECT_EQ(r->base_pages, 2u);
  EXPECT_EQ(r->overlay_pages, 1u);
  EXPECT_FALSE(r->page_count_mismatch);
  for (int page : {1, 2}) {
    // A 200 by 200 overlay centred on a 612 by 792 page starts at ((612 - 200) / 2, (792 - 200) /
    // 2) = (206, 296). Hence x 306 is inside it, and x 150 is to its left and stays white.
    EXPECT_EQ(drawing(r->output, page, false), "q\n" + cm(1, 206, 296) + "\n/QuilletOverlay Do\nQ");
    EXPECT_TRUE(near(pixel(r->output, page, 306, 396), kRed)) << page;
    EXPECT_TRUE(near(pixel(r->output, page, 150, 396), kWhite)) << page;
    EXPECT_TRUE(near(pixel(r->output, page, 10, 10), {0, 0, 0})) << page;  // base content stays
  }
  auto doc = doc::load_document(r->output);
  auto pages = doc::get_pages_or_err(*doc);
  auto res = doc::lookup(*doc, pages->front())->getKey("/Resources");
  // An opaque overlay needs neither a graphics state nor a transparency group; the Translucent
  // test expects both.
  EXPECT_FALSE(res.hasKey("/ExtGState"));
  EXPECT_FALSE(res.getKey("/XObject").getKey("/QuilletOverlay").getDict().hasKey("/Group"));
}

TEST(Overlay, PageByPageAndRepeated) {
  const Bytes base = base_pages(5);
  const Bytes over =
      PdfBuilder().page(filled("1 0 0")).page(filled("0 1 0")).page(filled("0 0 1")).build();
  OverlayOptions o = opts();
  o.page_by_page = true;
  auto r = overlay::overlay(base, over, o);
  ASSERT_TRUE(r) << error::fmt(r.error());
  expect_clean(r->output);
  EXPECT_EQ(r->pages_overlaid, 3u);
  EXPECT_EQ(r->base_pages, 5u);
  EXPECT_EQ(r->overlay_pages, 3u);
  EXPECT_TRUE(r->page_count_mismatch);
  // Three overlay pages cover pages 1 to 3 in order. Pages 4 and 5 have no partner, so they stay
  // white and the mismatch is reported.
  const Rgb expected[] = {kRed, kGreen, kBlue, kWhite, kWhite};
  for (int page = 1; page <= 5; ++page) {
    EXPECT_TRUE(near(pixel(r->output, page, 306, 396), expected[page - 1])) << page;
  }
  EXPECT_EQ(testing::page_key(r->output, 4, "Resources").find("QuilletOverlay"), std::string::npos);

  // Now the overlay's first page goes on all five pages. The counts still differ, but that is no
  // mismatch when pages are not paired.
  o.page_by_page = false;
  r = overlay::overlay(base, over, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pages_overlaid, 5u);
  EXPECT_FALSE(r->page_count_mismatch);
  for (int page = 1; page <= 5; ++page) {
    EXPECT_TRUE(near(pixel(r->output, page, 306, 396), kRed)) << page;
  }
}

TEST(Overlay, PagesSharingResourcesEachShowTheirOwnOverlay) {
  // One /Resources dictionary for all pages, or one /XObject dictionary in
  // per-page resources: both are common.
  testing::RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
  for (std::uint32_t p : {3u, 4u, 5u}) {
    raw.object(p,
               "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /XObject 7 0 R >> >>");
  }
  raw.stream(6, "", "0 0 0 rg 0 0 20 20 re f");
  raw.object(7, "<< >>");
  const Bytes shared_xobjects = raw.build();
  const Bytes over =
      PdfBuilder().page(filled("1 0 0")).page(filled("0 1 0")).page(filled("0 0 1")).build();
  // If the pages wrote their overlays under one name into the dictionary they share, the last
  // would win and all three pages would show blue.
  for (const Bytes& base : {base_pages(3, true), shared_xobjects}) {
    for (float opacity : {1.0f, 0.8f}) {
      OverlayOptions o = opts(opacity);
      o.page_by_page = true;
      auto r = overlay::overlay(base, over, o);
      ASSERT_TRUE(r) << error::fmt(r.error());
      expect_clean(r->output);
      const Rgb expected[] = {kRed, kGreen, kBlue};
      for (int page = 1; page <= 3; ++page) {
        // Red at 0.8 over white is (255, 51, 51), which is 51 away from pure red. The default
        // tolerance of 40 would reject it, so 60 is used.
        const Rgb c = pixel(r->output, page, 306, 396);
        // At opacity 0.8 the colour is paler but still its own.
        EXPECT_TRUE(near(c, expected[page - 1], 60))
            << page << ": " << c[0] << " " << c[1] << " " << c[2];
        EXPECT_TRUE(near(pixel(r->output, page, 10, 10), {0, 0, 0})) << page;
      }
    }
  }
}

TEST(Overlay, EarlierOverlayKeepsShowing) {
  const Bytes base = base_pages(1);
  const Bytes red = PdfBuilder().page(filled("1 0 0", 100, 100)).build();
  const Bytes blue = PdfBuilder().page(filled("0 0 1", 100, 100)).build();
  auto first = overlay::overlay(base, red, opts(0.5f, OverlayPosition::TopLeft));
  ASSERT_TRUE(first);
  // The base already has a /QuilletOverlay, so the new one has to take another name,
  // /QuilletOverlay_2. Reusing the name would make the first drawing show the blue page as well.
  auto second = overlay::overlay(first->output, blue, opts(1, OverlayPosition::BottomRight));
  ASSERT_TRUE(second) << error::fmt(second.error());
  expect_clean(second->output);
  EXPECT_TRUE(near(pixel(second->output, 1, 50, 740), {255, 128, 128})) << "top left";
  EXPECT_TRUE(near(pixel(second->output, 1, 560, 50), kBlue)) << "bottom right";
  EXPECT_EQ(drawing(second->output, 1, false), "q\n" + cm(1, 512, 0) + "\n/QuilletOverlay_2 Do\nQ");
}

TEST(Overlay, ResourceNamingThePageTreeBecomesNull) {
  // The object model cannot copy a page tree node on its own.
  testing::RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // /Tree points back at the node that lists this very page, so copying the page's resources leads
  // into the page tree.
  raw.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
             "/Resources << /XObject << /Tree 2 0 R >> >> >>");
  raw.stream(4, "", "0 0 1 rg 0 0 50 50 re f");
  const auto over = raw.build();
  auto out = overlay::overlay(testing::simple_pdf(1), over, OverlayOptions{});
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(testing::qpdf_check(out->output).status, 0) << testing::qpdf_check(out->output).output;
}

TEST(Overlay, BlankOverlayPage) {
  testing::RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R >>");
  // This page has no /Contents. Page by page, it makes the whole call fail although page 1 could
  // be drawn.
  raw.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  raw.stream(5, "", "1 0 0 rg 0 0 100 100 re f");
  OverlayOptions o = opts();
  o.page_by_page = true;
  auto r = overlay::overlay(base_pages(2), raw.build(), o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::invalid_argument(
                           "la página del overlay está en blanco: no hay nada que superponer"));
  // Only page 1 is used when not page by page.
  o.page_by_page = false;
  EXPECT_TRUE(overlay::overlay(base_pages(2), raw.build(), o));
}

TEST(Overlay, ShrinkToFit) {
  const Bytes a4 = PdfBuilder().page(filled("0 0 0", 595.28, 841.89)).build();
  const Bytes a3 = PdfBuilder().page(filled("1 0 0", 841.89, 1190.55)).build();
  const Bytes a5 = PdfBuilder().page(filled("1 0 0", 419.53, 595.28)).build();
  OverlayOptions o = opts();
  o.shrink_to_fit = true;
  auto r = overlay::overlay(a4, a3, o);
  ASSERT_TRUE(r);
  // The smaller ratio wins, so that both sides fit. Here it is the width's, about 0.70708 against
  // 0.70714, which leaves no gap at the sides and about 0.04 points below and above.
  const float s = std::min(595.28f / 841.89f, 841.89f / 1190.55f);
  EXPECT_NEAR(s, 0.7071f, 1e-4);
  EXPECT_EQ(drawing(r->output, 1, false),
            "q\n" + cm(s, (595.28f - 841.89f * s) / 2, (841.89f - 1190.55f * s) / 2) +
                "\n/QuilletOverlay Do\nQ");
  // The base is filled with black, so red near two opposite corners and at the centre shows that
  // the shrunk overlay covers the page.
  for (auto [x, y] : {std::pair{3, 3}, {590, 835}, {297, 420}}) {
    EXPECT_TRUE(near(pixel(r->output, 1, x, y), kRed)) << x << "," << y;
  }
  // A smaller overlay is not enlarged: the scale stays 1 and it is centred, 87.875 points from the
  // left.
  r = overlay::overlay(a4, a5, o);
  ASSERT_TRUE(r);
  EXPECT_NE(
      drawing(r->output, 1, false).find(cm(1, (595.28f - 419.53f) / 2, (841.89f - 595.28f) / 2)),
      std::string::npos);
  // Without shrinking, the offsets turn negative, about -123.3 and -174.3, and the larger page
  // hangs over evenly on all sides.
  o.shrink_to_fit = false;
  r = overlay::overlay(a4, a3, o);
  ASSERT_TRUE(r);
  EXPECT_NE(
      drawing(r->output, 1, false).find(cm(1, (595.28f - 841.89f) / 2, (841.89f - 1190.55f) / 2)),
      std::string::npos);
}

TEST(Overlay, PositionsInTheVisibleBox) {
  const Bytes cropped =
      PdfBuilder().page(PageShape().crop({50, 50, 550, 750}).drawing("0 0 m")).build();
  const Bytes rotated = PdfBuilder().page(PageShape().rotated(90).drawing("0 0 m")).build();
  const Bytes over = PdfBuilder().page(filled("1 0 0", 100, 40)).build();
  struct Case {
    const Bytes* base;
    OverlayPosition position;
    float tx, ty;
  };
  // Positions are measured in the crop box, from (50, 50) to (550, 750), not the media box. For
  // the 100 by 40 overlay, the top right is (550 - 100, 750 - 40) = (450, 710), and the centre is
  // (50 + 400 / 2, 50 + 660 / 2) = (250, 380).
  const Case cases[] = {
      {&cropped, OverlayPosition::Centre, 250, 380},
      {&cropped, OverlayPosition::TopLeft, 50, 710},
      {&cropped, OverlayPosition::TopRight, 450, 710},
      {&cropped, OverlayPosition::BottomLeft, 50, 50},
      {&cropped, OverlayPosition::BottomRight, 450, 50},
      // The unrotated page's top left, whatever /Rotate shows.
      {&rotated, OverlayPosition::TopLeft, 0, 752},
  };
  for (const auto& c : cases) {
    auto r = overlay::overlay(*c.base, over, opts(1, c.position));
    ASSERT_TRUE(r);
    EXPECT_EQ(drawing(r->output, 1, false), "q\n" + cm(1, c.tx, c.ty) + "\n/QuilletOverlay Do\nQ")
        << static_cast<int>(c.position);
  }
}

TEST(Overlay, BehindTheOpaquePage) {
  const Bytes base = PdfBuilder().page(filled("0 0 1", 612, 792)).build();
  const Bytes over = PdfBuilder().page(filled("1 0 0")).build();
  OverlayOptions o = opts();
  o.behind = true;
  auto r = overlay::overlay(base, over, o);
  ASSERT_TRUE(r);
  expect_clean(r->output);
  // Behind means drawn first, so the stream is now at the front of /Contents, and the blue page
  // painted afterwards hides it.
  EXPECT_EQ(drawing(r->output, 1, true), "q\n" + cm(1, 206, 296) + "\n/QuilletOverlay Do\nQ");
  EXPECT_TRUE(near(pixel(r->output, 1, 306, 396), kBlue));
  o.behind = false;
  r = overlay::overlay(base, over, o);
  ASSERT_TRUE(r);
  EXPECT_TRUE(near(pixel(r->output, 1, 306, 396), kRed));
}

TEST(Overlay, Translucent) {
  const Bytes base = base_pages(2);
  const Bytes over = PdfBuilder().page(filled("1 0 0")).build();
  auto r = overlay::overlay(base, over, opts(0.5f));
  ASSERT_TRUE(r) << error::fmt(r.error());
  expect_clean(r->output);
  // The graphics state is chosen between q and Q, before the form is drawn, so the opacity does
  // not leak into other content.
  EXPECT_EQ(drawing(r->output, 1, false),
            "q\n/QuilletOverlayGS gs\n" + cm(1, 206, 296) + "\n/QuilletOverlay Do\nQ");
  EXPECT_TRUE(near(pixel(r->output, 1, 306, 396), {255, 128, 128}, 20));

  auto doc = doc::load_document(r->output);
  auto pages = doc::get_pages_or_err(*doc);
  auto res = doc::lookup(*doc, pages->front())->getKey("/Resources");
  auto gs = res.getKey("/ExtGState").getKey("/QuilletOverlayGS");
  EXPECT_EQ(gs.getKey("/Type").getName(), "/ExtGState");
  // ca is the opacity for fills and CA the one for strokes. The value 0.5 is exact in binary, so
  // it can be compared without a tolerance.
  EXPECT_EQ(gs.getKey("/ca").getNumericValue(), 0.5);
  EXPECT_EQ(gs.getKey("/CA").getNumericValue(), 0.5);
  // The group makes the overlay blend with the page as a whole, so overlapping parts inside it do
  // not show through each other.
  auto group = res.getKey("/XObject").getKey("/QuilletOverlay").getDict().getKey("/Group");
  EXPECT_EQ(group.getKey("/S").getName(), "/Transparency");
  EXPECT_EQ(group.getKey("/CS").getName(), "/DeviceRGB");

  // Opacity 0 is valid and still goes through; the overlay just leaves nothing to see.
  r = overlay::overlay(base, over, opts(0));
  ASSERT_TRUE(r);
  EXPECT_TRUE(near(pixel(r->output, 1, 306, 396), kWhite, 5));
}

TEST(Overlay, OverlayResourcesCome) {
  // The overlay's text needs its font, copied along with the page.
  auto r = overlay::overlay(base_pages(1), testing::simple_pdf(2), opts());
  ASSERT_TRUE(r);
  expect_clean(r->output);
  const auto text = testing::run_command("pdftotext '" + testing::write_temp(r->output) + "' -");
  EXPECT_NE(text.output.find("Page 1"), std::string::npos) << text.output;
  EXPECT_EQ(text.output.find("Page 2"), std::string::npos) << text.output;
}

TEST(Overlay, StreamResourcesOfAnEncryptedOverlay) {
  // An overlay whose page draws Form XObjects, encrypted with an empty user
  // password: its streams are copied into the base and decrypted on save.
  NUpOptions o;
  o.pages_per_sheet = 2;
  auto sheet = n_up::n_up(PdfBuilder().page(filled("1 0 0", 612, 792)).build(), o);
  ASSERT_TRUE(sheet);
  const std::string plain = testing::write_temp(*sheet);
  const std::string locked = plain + ".locked.pdf";
  // The user password is empty, so the file opens without asking for one although its streams are
  // encrypted.
  ASSERT_EQ(testing::run_command("qpdf --encrypt '' owner 256 -- '" + plain + "' '" + locked + "'")
                .status,
            0);
  std::ifstream in(locked, std::ios::binary);
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  const Bytes over((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto r = overlay::overlay(base_pages(1), over, opts());
  ASSERT_TRUE(r) << error::fmt(r.error());
  expect_clean(r->output);
  EXPECT_TRUE(near(pixel(r->output, 1, 306, 600), kRed));
}

TEST(Overlay, UnreadableInputs) {
  const Bytes good = base_pages(1);
  const Bytes locked = PdfBuilder().page().encrypt({.user_password = "u"}).build();
  struct Case {
    Bytes base, over;
    CoreErrorKind kind;
  };
  // Each kind of bad file is tried once as the base and once as the overlay. Unlike the file with
  // the empty user password above, this one cannot be opened without its password.
  const Case cases[] = {
      {testing::to_bytes("x"), good, CoreErrorKind::Parse},
      {good, testing::to_bytes("x"), CoreErrorKind::Parse},
      {good, locked, CoreErrorKind::Encrypted},
      {locked, good, CoreErrorKind::Encrypted},
  };
  for (const auto& c : cases) {
    auto r = overlay::overlay(c.base, c.over, opts());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
  }
}

}  // namespace
}  // namespace zv
