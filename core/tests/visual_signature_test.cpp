/*
 * Puts an image on a page with add_visual_signature and looks at the outcome on three levels: the
 * error for bad arguments, the objects in the saved file, and the pixels of the rendered page.
 * Signed files are reopened with qpdf, where the resource names /QuilletSign0 and /QuilletSign1
 * and the marker in /Keywords are compared literally, so a change to them in the library has to be
 * made here too. The later tests follow the marker through different kinds of existing keywords.
 */
#include "zvcore/internal/visual_signature.h"
#include "zvcore/doc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zvtest/image_fixtures.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Bytes;

const std::string kMarker(visual_signature::kKeywordsMarker);

// One flat colour lets a pixel be checked at any point of the drawn area, and a square source
// shows that a wide rectangle really stretches it.
Bytes signature_png() {
  return testing::make_png(testing::solid_image(400, 400, {0, 0, 200}));
}

std::string keywords_of(const Bytes& pdf) {
  auto o = testing::open_pdf(pdf);
  auto info = o->pdf.getTrailer().getKey("/Info");
  if (!info.isDictionary() || !info.hasKey("/Keywords")) return "<none>";
  return info.getKey("/Keywords").getStringValue();
}

// A one-page document whose trailer and objects are written by hand.
Bytes document_with(const std::string& trailer, const std::string& extra_object = "") {
  // Object 4 exists only when extra_object is given. Object 5 is always written, so a trailer or
  // object 4 can refer to it without further setup.
  testing::RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");
  if (!extra_object.empty()) raw.object(4, extra_object);
  raw.object(5, "(user keywords)");
  raw.trailer(trailer);
  return raw.build();
}

TEST(VisualSignature, ArgumentChecksComeFirstAndInOrder) {
  // An argument error can only come back for this input if the arguments are checked before the
  // document is read.
  const Bytes not_a_pdf = testing::to_bytes("not a pdf");
  const Bytes img = signature_png();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Bytes image;
    // In the rows below the numbers stand for page, x, y, width and height.
    SignaturePlacement placement;
    std::string message;
  };
  // Rows with several faults fix which one is reported. The first has no image, a zero size and
  // page 0 and must name the image; the second has a zero size and page 0 and must name the size.
  // NaN is not > 0 and so gets the size message, while infinity passes that test and is caught as
  // not finite.
  const Case cases[] = {
      {"empty image first", {}, {0, 0, 0, 0, 0}, "la imagen de firma está vacía"},
      {"size before page", img, {0, 0, 0, 0, 10}, "width y height de la firma deben ser > 0"},
      {"negative height", img, {1, 0, 0, 10, -1}, "width y height de la firma deben ser > 0"},
      {"NaN width", img, {1, 0, 0, nan, 10}, "width y height de la firma deben ser > 0"},
      {"infinite x",
       img,
       {1, inf, 0, 10, 10},
       "la posición y el tamaño de la firma deben ser números finitos"},
      {"infinite width",
       img,
       {1, 0, 0, inf, 10},
       "la posición y el tamaño de la firma deben ser números finitos"},
      {"page 0", img, {0, 0, 0, 10, 10}, "la página es 1-indexed: 0 no es una página válida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = visual_signature::add_visual_signature(not_a_pdf, c.image, c.placement);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::invalid_argument(c.message));
  }
  // The page count is known only once a document is loaded, so this needs a real PDF; 3 is the
  // first number past its two pages.
  auto past =
      visual_signature::add_visual_signature(testing::simple_pdf(2), img, {3, 0, 0, 10, 10});
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), CoreError::invalid_argument("la página 3 no existe en el PDF (tiene 2)"));
  auto gif = visual_signature::add_visual_signature(testing::simple_pdf(1),
                                                    testing::to_bytes("GIF89a"), {1, 0, 0, 9, 9});
  ASSERT_FALSE(gif);
  EXPECT_EQ(gif.error().kind, CoreErrorKind::InvalidArgument);
}

TEST(VisualSignature, StretchesTheImageOverTheRectangle) {
  testing::RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  // A green square at 0..50, clear of the signature at x 100..300 and y 100..150, so neither can
  // hide the other.
  raw.stream(4, "", "0 1 0 rg 0 0 50 50 re f");
  const Bytes pdf = raw.build();
  auto out = visual_signature::add_visual_signature(pdf, signature_png(), {1, 100, 100, 200, 50});
  ASSERT_TRUE(out) << out.error().message;
  auto check = testing::qpdf_check(*out);
  EXPECT_EQ(check.status, 0) << check.output;

  auto o = testing::open_pdf(*out);
  QPDFObjectHandle page = o->pdf.getAllPages()[0];
  auto contents = page.getKey("/Contents");
  // The input had a single stream here. The signature comes as a stream of its own at the end of
  // the array, so it paints over the page's content.
  ASSERT_TRUE(contents.isArray());
  auto last =
      contents.getArrayItem(contents.getArrayNItems() - 1).getStreamData(qpdf_dl_generalized);
  // An image fills the unit square, so this matrix alone sets its place: x runs from 100 to 100 +
  // 200 and y from 100 to 100 + 50, whatever the image's pixel size.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(last->getBuffer()), last->getSize()),
            "q\n200 0 0 50 100 100 cm\n/QuilletSign0 Do\nQ");
  EXPECT_TRUE(page.getKey("/Resources").getKey("/XObject").getKey("/QuilletSign0").isStream());
  EXPECT_EQ(keywords_of(*out), kMarker);

  // Rendered at 72 dpi on a 612 x 792 page: y runs downwards from the top.
  auto shown = testing::render_page(*out, 1);
  ASSERT_EQ(shown.width, 612);
  // 105, 105 and 295, 145 lie just inside opposite corners of the rectangle. 160 is above its top
  // edge at 150 and 310 is right of its edge at 300, so those two points stay white.
  EXPECT_TRUE(testing::near(shown.at(105, 792 - 105), {0, 0, 200}, 3));
  EXPECT_TRUE(testing::near(shown.at(295, 792 - 145), {0, 0, 200}, 3));
  EXPECT_TRUE(testing::near(shown.at(200, 792 - 160), {255, 255, 255}, 3));
  EXPECT_TRUE(testing::near(shown.at(310, 792 - 120), {255, 255, 255}, 3));
  // Earlier content is still drawn.
  EXPECT_TRUE(testing::near(shown.at(20, 792 - 20), {0, 255, 0}, 3));
}

TEST(VisualSignature, SigningTwiceAddsAnImageAndKeepsOneMarker) {
  auto once = visual_signature::add_visual_signature(testing::simple_pdf(1), signature_png(),
                                                     {1, 10, 10, 40, 40});
  ASSERT_TRUE(once);
  // JPEG is lossy, hence the wider tolerance of 10 for the red pixel at the end.
  const Bytes red = testing::make_jpeg(testing::solid_image(16, 16, {220, 0, 0}));
  auto twice = visual_signature::add_visual_signature(*once, red, {1, 100, 10, 40, 40});
  ASSERT_TRUE(twice) << twice.error().message;
  EXPECT_EQ(testing::qpdf_check(*twice).status, 0);
  auto o = testing::open_pdf(*twice);
  QPDFObjectHandle page = o->pdf.getAllPages()[0];
  auto xobjects = page.getKey("/Resources").getKey("/XObject");
  // The second image needs a new name: under the old one both drawing calls would show the same
  // image.
  EXPECT_TRUE(xobjects.hasKey("/QuilletSign0"));
  EXPECT_TRUE(xobjects.hasKey("/QuilletSign1"));
  EXPECT_EQ(keywords_of(*twice), kMarker);
  auto shown = testing::render_page(*twice, 1);
  EXPECT_TRUE(testing::near(shown.at(30, 792 - 30), {0, 0, 200}, 3));
  EXPECT_TRUE(testing::near(shown.at(120, 792 - 30), {220, 0, 0}, 10));
}

TEST(VisualSignature, KeywordsMarker) {
  // The expected value is the raw string, so it fixes the encoding too: U+00E9 fits in one byte
  // and is stored as E9, while U+03A9 does not and puts the whole string, marker included, in
  // UTF-16.
  struct Case {
    const char* name;
    Bytes pdf;
    std::string expected;
  };
  const Case cases[] = {
      {"no information dictionary", document_with(""), kMarker},
      {"text trimmed before the marker", document_with("/Info 4 0 R", "<< /Keywords (  a b  ) >>"),
       "a b " + kMarker},
      {"marker already present stays byte for byte",
       document_with("/Info 4 0 R", "<< /Keywords (x method:visual-signature y ) >>"),
       "x method:visual-signature y "},
      {"latin-1 stays one byte per character",
       document_with("/Info 4 0 R", "<< /Keywords <FEFF00E9> >>"), "\xE9 " + kMarker},
      {"wider characters as UTF-16", document_with("/Info 4 0 R", "<< /Keywords <FEFF03A9> >>"),
       [] {
         // Byte order mark, U+03A9 and a space, two bytes each with the high byte first. The
         // length 6 is needed because the literal contains a zero byte, where a constructor
         // without a length would stop.
         std::string s("\xFE\xFF\x03\xA9\x00\x20", 6);
         // Each ASCII character becomes a zero byte and itself; the braces build a string of
         // exactly these two characters.
         for (char c : kMarker) s += std::string{'\0', c};
         return s;
       }()},
      // Keywords held in an object of their own are the user's too.
      {"indirect keywords are kept", document_with("/Info 4 0 R", "<< /Keywords 5 0 R >>"),
       "user keywords " + kMarker},
      {"information reference to a non-dictionary", document_with("/Info 5 0 R"), "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = visual_signature::add_visual_signature(c.pdf, signature_png(), {1, 0, 0, 30, 30});
    ASSERT_TRUE(out) << out.error().message;
    // A non-dictionary /Info is the input's own flaw, which qpdf reports.
    if (c.expected != "<none>") {
      EXPECT_EQ(testing::qpdf_check(*out).status, 0);
    }
    EXPECT_EQ(keywords_of(*out), c.expected);
  }
}

TEST(VisualSignature, DirectInformationDictionaryBecomesAnObject) {
  auto doc = doc::load_document(document_with("/Info << /Title (T) /Keywords (k) >>"));
  ASSERT_TRUE(doc);
  // Called on the loaded document without saving it, so the trailer is seen just as the function
  // leaves it.
  visual_signature::add_signature_keywords(*doc);
  auto info = doc->trailer().getKey("/Info");
  ASSERT_TRUE(info.isIndirect());
  EXPECT_EQ(info.getKey("/Title").getStringValue(), "T");
  EXPECT_EQ(info.getKey("/Keywords").getStringValue(), "k " + kMarker);
}

}  // namespace
}  // namespace zv
