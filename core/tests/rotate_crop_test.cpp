/*
 * Exercises page rotation and cropping on PDFs built in memory. A test calls the tool, then reads
 * the result back through the page's own dictionary or through pdfinfo, which also reports values
 * the page inherits. Feeding bytes that are not a PDF pins the order of the checks: a bad argument
 * has to be reported before any parsing starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "zvcore/doc.h"
#include "zvcore/tools/crop.h"
#include "zvcore/tools/rotate.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::PageShape;
using testing::PdfBuilder;

// The value pdfinfo prints for one page's line, e.g. "rot" or "CropBox".
std::string pdfinfo_page(const Bytes& pdf, int page, const std::string& what) {
  // The same number as first and last page limits the output to this page; -box adds the box
  // lines.
  auto out =
      testing::pdfinfo(pdf, "-box -f " + std::to_string(page) + " -l " + std::to_string(page))
          .output;
  std::smatch m;
  // pdfinfo pads its columns, so the pattern takes runs of spaces: "Page    1 rot:   90" with page
  // 1 and "rot" captures "90".
  const std::regex line("Page +" + std::to_string(page) + " " + what + ": *([^\\n]*)");
  // No match gives an empty string, which makes the caller's comparison fail instead of throwing.
  if (!std::regex_search(out, m, line)) return "";
  return std::regex_replace(m[1].str(), std::regex(" +"), " ");
}

TEST(RotatePages, AngleMustBeMultipleOf90BeforeLoading) {
  const Bytes garbage = testing::to_bytes("not a pdf");
  auto r = rotate::rotate_pages(garbage, 45, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::invalid_argument("angle debe ser múltiplo de 90 (recibido 45)"));
  // The same bytes with a valid angle get as far as the parser, so the first error can only come
  // from the angle.
  auto parse = rotate::rotate_pages(garbage, 90, {});
  ASSERT_FALSE(parse);
  EXPECT_EQ(parse.error().kind, CoreErrorKind::Parse);
}

TEST(RotatePages, NewRotation) {
  // The new value is the stored one plus the angle, brought into 0 to 359: -90 on a page without
  // /Rotate gives 270, and 180 + 270 = 450 gives 90. The huge stored value leaves 7 modulo 360,
  // hence 97; adding 90 to it before reducing would overflow 64 bits.
  struct Case {
    const char* name;
    std::string page_extra;
    std::int32_t angle;
    // Empty means all pages. A page listed twice is turned twice, so {1, 1} with 90 gives 180.
    PageSelection selection;
    std::string expected;  // page 1's own /Rotate
  } cases[] = {
      {"no rotate, -90", "", -90, {}, "270"},
      {"180 by 270", "/Rotate 180", 270, {}, "90"},
      {"zero rewrites", "/Rotate 90", 0, {}, "90"},
      {"odd value kept", "/Rotate 45", 90, {}, "135"},
      {"real counts as 0", "/Rotate 90.0", 90, {}, "90"},
      {"twice", "", 90, {1, 1}, "180"},
      {"huge stored value", "/Rotate 9223372036854775807", 90, {}, "97"},
      {"large angle", "", 450, {}, "90"},
  };
  for (const auto& c : cases) {
    const Bytes in = PdfBuilder().page({.extra = c.page_extra}).build();
    // Kept to show that the caller's buffer holds the same bytes after the call.
    const Bytes before = in;
    auto out = rotate::rotate_pages(in, c.angle, c.selection);
    ASSERT_TRUE(out) << c.name << ": " << error::fmt(out.error());
    EXPECT_EQ(in, before);
    EXPECT_EQ(testing::page_key(*out, 1, "Rotate"), c.expected) << c.name;
  }
}

TEST(RotatePages, SelectionInheritanceAndIndependentCheck) {
  // The pages have no /Rotate of their own; the 90 sits higher up in the page tree. Page 2 must
  // therefore become 90 + 90 = 180, and page 3, listed twice, 90 + 180 = 270.
  const Bytes in = PdfBuilder().nested().inherit("Rotate", "90").pages(3).build();
  auto out = rotate::rotate_pages(in, 90, {2, 3, 3});
  ASSERT_TRUE(out) << error::fmt(out.error());
  auto check = testing::qpdf_check(*out);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(pdfinfo_page(*out, 1, "rot"), "90");  // still inherited
  EXPECT_EQ(pdfinfo_page(*out, 2, "rot"), "180");
  EXPECT_EQ(pdfinfo_page(*out, 3, "rot"), "270");

  auto all = rotate::rotate_pages(testing::simple_pdf(2), -90, {});
  ASSERT_TRUE(all);
  EXPECT_EQ(pdfinfo_page(*all, 1, "rot"), "270");
  EXPECT_EQ(pdfinfo_page(*all, 2, "rot"), "270");

  // Page numbers start at 1, so 3 is past the end of a two-page file. The call fails as a whole
  // rather than skipping it.
  auto missing = rotate::rotate_pages(testing::simple_pdf(2), 90, {3});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), CoreError::invalid_argument("la página 3 no existe en el PDF"));
}

TEST(CropPages, WritesBoxes) {
  const Bytes in = PdfBuilder().pages(2).build();
  auto out = crop::crop_pages(in, {50, 50, 550, 750}, {1}, false);
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(testing::qpdf_check(*out).status, 0);
  EXPECT_EQ(testing::page_key(*out, 1, "CropBox"), "[ 50 50 550 750 ]");
  EXPECT_EQ(pdfinfo_page(*out, 1, "CropBox"), "50.00 50.00 550.00 750.00");
  EXPECT_EQ(pdfinfo_page(*out, 1, "MediaBox"), "0.00 0.00 612.00 792.00");
  EXPECT_EQ(testing::page_key(*out, 2, "CropBox"), "");

  // With true the media box is replaced too, and the empty selection takes in both pages.
  auto both = crop::crop_pages(in, {10.5f, 20, 300, 400}, {}, true);
  ASSERT_TRUE(both);
  for (int page : {1, 2}) {
    EXPECT_EQ(pdfinfo_page(*both, page, "MediaBox"), "10.50 20.00 300.00 400.00");
    EXPECT_EQ(pdfinfo_page(*both, page, "CropBox"), "10.50 20.00 300.00 400.00");
  }
  // Two separate arrays, not one shared object.
  auto doc = doc::load_document(*both);
  auto page = doc::lookup(*doc, doc::get_pages_or_err(*doc)->front());
  EXPECT_FALSE(page->getKey("/MediaBox").isIndirect());

  // Larger than the media box: written as given, and the geometry shows it.
  auto big = crop::crop_pages(in, {-100, -100, 2000, 2000}, {2, 2}, false);
  ASSERT_TRUE(big);
  auto bigdoc = doc::load_document(*big);
  // Index 1 is page 2. Its edges are not clamped to the 612 by 792 media box.
  auto g = doc::page_geometry(*bigdoc, (*doc::get_pages_or_err(*bigdoc))[1]);
  EXPECT_EQ(g.right, 2000);
  EXPECT_EQ(g.left, -100);
}

TEST(CropPages, InvalidRectanglesFailBeforeLoading) {
  // Comparisons with NaN are false, and {-inf, 0, 10, 10} does satisfy llx < urx, so testing the
  // order of the edges is not enough to refuse these.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    CropRect rect;
    // Null where the exact print of a non-finite number is not pinned; only the start and end of
    // the message are checked then.
    const char* values;
  } cases[] = {
      {{100, 0, 100, 10}, "(100, 0, 100, 10)"},
      {{0, 50.5f, 10, 50.5f}, "(0, 50.5, 10, 50.5)"},
      {{20, 0, 10, 10}, "(20, 0, 10, 10)"},
      {{nan, 0, 10, 10}, nullptr},
      {{0, 0, inf, 10}, nullptr},
      {{-inf, 0, 10, 10}, nullptr},
  };
  const Bytes garbage = testing::to_bytes("garbage");
  for (const auto& c : cases) {
    auto r = crop::crop_pages(garbage, c.rect, {}, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreErrorKind::InvalidArgument);
    EXPECT_TRUE(r.error().message.starts_with("rectángulo de crop inválido: ("));
    EXPECT_TRUE(r.error().message.ends_with(") — se requiere llx < urx y lly < ury"));
    if (c.values) {
      EXPECT_EQ(r.error().message, std::string("rectángulo de crop inválido: ") + c.values +
                                       " — se requiere llx < urx y lly < ury");
    }
  }
}

}  // namespace
}  // namespace zv
