// Scale pages and n-up keep no annotations, but what the printed ones show
// (the letterhead of an invoice drawn by a free-text annotation, the image
// of a signature field) stays on the page, drawn into its Form XObject.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "zvcore/tools/n_up.h"
#include "zvcore/tools/scale_pages.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Bytes;

// Appearance stream source: a form with a /BBox and Helvetica as /Helv.
std::string text_appearance(const std::string& text, const std::string& bbox = "[0 0 300 50]") {
  const std::string data = "BT /Helv 18 Tf 10 15 Td (" + text + ") Tj ET";
  return "<< /Type /XObject /Subtype /Form /BBox " + bbox +
         " /Resources << /Font << /Helv 3 0 R >> >> /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream";
}

// One letter page holding a free-text annotation (object 4, appearance 5), a
// signature widget whose appearance (7, without /Type and /Subtype) shows a
// 3 x 2 image (8), and a check box in its on state (6; appearances 9, 30).
Bytes annotated_page() {
  auto raw = testing::raw_pages(
      {testing::RawPage("0 0 1 rg 72 72 20 20 re f", "/Annots [4 0 R 6 0 R 31 0 R]")});
  raw.object(4,
             "<< /Type /Annot /Subtype /FreeText /Rect [72 650 372 700] /F 4 "
             "/Contents (ACMELETTERHEAD) /DA (/Helv 18 Tf 0 g) /AP << /N 5 0 R >> >>");
  raw.object(5, text_appearance("ACMELETTERHEAD"));
  raw.object(6,
             "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [400 100 500 150] "
             "/F 4 /AP << /N 7 0 R >> >>");
  raw.stream(7, "/BBox [0 0 100 50] /Resources << /XObject << /Img 8 0 R >> >>",
             "q 100 0 0 50 0 0 cm /Img Do Q");
  raw.stream(8,
             "/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray "
             "/BitsPerComponent 8",
             std::string(6, '\0'));
  raw.object(31,
             "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Agree) /Rect [72 400 372 450] /F 4 "
             "/AS /On /AP << /N << /On 9 0 R /Off 30 0 R >> >> >>");
  raw.object(9, text_appearance("CHECKEDON"));
  raw.object(30, text_appearance("CHECKEDOFF"));
  return raw.build();
}

using Tool = std::function<Result<Bytes>(const Bytes&)>;

const std::vector<std::pair<const char*, Tool>>& tools() {
  static const std::vector<std::pair<const char*, Tool>> all = {
      {"scale to a4",
       [](const Bytes& pdf) {
         return scale_pages::scale_pages(pdf, ScaleTarget::named("a4"), false);
       }},
      {"2-up",
       [](const Bytes& pdf) {
         NUpOptions options;
         options.pages_per_sheet = 2;
         options.margin = 20;
         return n_up::n_up(pdf, options);
       }},
  };
  return all;
}

// xMin and yMin of each word on page 1.
std::map<std::string, std::pair<double, double>> word_origins(const Bytes& pdf) {
  std::map<std::string, std::pair<double, double>> out;
  for (const auto& word : testing::pdftotext_words(pdf, 1)) out[word.text] = {word.x0, word.y0};
  return out;
}

TEST(DrawnAnnotations, ScaleAndNUpKeepWhatPrintedAnnotationsShow) {
  // The same texts drawn as page content where the appearances put them.
  const Bytes reference =
      testing::raw_pages({testing::RawPage("0 0 1 rg 72 72 20 20 re f "
                                           "BT /F1 18 Tf 82 665 Td (ACMELETTERHEAD) Tj ET "
                                           "BT /F1 18 Tf 82 415 Td (CHECKEDON) Tj ET")})
          .build();
  for (const auto& [name, run] : tools()) {
    SCOPED_TRACE(name);
    auto out = run(annotated_page());
    ASSERT_TRUE(out) << error::fmt(out.error());
    testing::expect_valid_pdf(*out, 1);
    EXPECT_EQ(testing::page_key(*out, 1, "Annots"), "");

    const auto words = word_origins(*out);
    EXPECT_EQ(words.count("CHECKEDOFF"), 0u);
    auto expected = run(reference);
    ASSERT_TRUE(expected);
    for (const auto& [text, origin] : word_origins(*expected)) {
      ASSERT_EQ(words.count(text), 1u) << text;
      EXPECT_NEAR(words.at(text).first, origin.first, 0.5) << text;
      EXPECT_NEAR(words.at(text).second, origin.second, 0.5) << text;
    }

    const auto images = testing::pdfimages_list(*out);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].page, 1);
    EXPECT_EQ(images[0].width, 3);
    EXPECT_EQ(images[0].height, 2);
  }
}

TEST(DrawnAnnotations, OnlyVisiblePrintableAppearancesAreDrawn) {
  struct Case {
    const char* what;
    std::string annot;  // with /AP << /N 5 0 R >> and text NOTSHOWN in 5
    bool drawn;
  } cases[] = {
      {"printed", "/Subtype /FreeText /F 4", true},
      {"printed and locked", "/Subtype /Square /F 132", true},
      {"hidden", "/Subtype /FreeText /F 6", false},
      {"no view", "/Subtype /FreeText /F 36", false},
      {"not printed", "/Subtype /FreeText /F 0", false},
      {"no flags", "/Subtype /FreeText", false},
      {"popup", "/Subtype /Popup /F 4", false},
      {"link", "/Subtype /Link /F 4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A page without content: its annotations alone give it an XObject.
    auto raw = testing::raw_pages({testing::RawPage("", "/Annots [4 0 R]")});
    raw.object(4, "<< /Type /Annot " + c.annot + " /Rect [100 100 400 150] /AP << /N 5 0 R >> >>");
    raw.object(5, text_appearance("NOTSHOWN"));
    for (const auto& [name, run] : tools()) {
      SCOPED_TRACE(name);
      auto out = run(raw.build());
      ASSERT_TRUE(out) << error::fmt(out.error());
      EXPECT_EQ(testing::qpdf_check(*out).status, 0) << testing::qpdf_check(*out).output;
      EXPECT_EQ(word_origins(*out).count("NOTSHOWN"), c.drawn ? 1u : 0u);
    }
  }
}

TEST(DrawnAnnotations, UnusableAppearancesArePassedOver) {
  // A missing /BBox, a state that has no appearance, a dangling appearance:
  // nothing is drawn for them, and the page is still scaled.
  auto raw = testing::raw_pages(
      {testing::RawPage("BT /F1 12 Tf 72 700 Td (Body) Tj ET", "/Annots [4 0 R 6 0 R 7 0 R]")});
  raw.object(4, "<< /Type /Annot /Subtype /FreeText /F 4 /Rect [0 0 10 10] /AP << /N 5 0 R >> >>");
  raw.stream(5, "", "BT /Helv 18 Tf (NOBBOX) Tj ET");
  raw.object(6,
             "<< /Type /Annot /Subtype /Widget /F 4 /Rect [0 0 10 10] /AS /Yes "
             "/AP << /N << /Off 5 0 R >> >> >>");
  raw.object(7, "<< /Type /Annot /Subtype /Stamp /F 4 /Rect [0 0 10 10] /AP << /N 99 0 R >> >>");
  for (const auto& [name, run] : tools()) {
    SCOPED_TRACE(name);
    auto out = run(raw.build());
    ASSERT_TRUE(out) << error::fmt(out.error());
    testing::expect_valid_pdf(*out, 1);
    const auto words = word_origins(*out);
    EXPECT_EQ(words.count("Body"), 1u);
    EXPECT_EQ(words.count("NOBBOX"), 0u);
  }
}

}  // namespace
}  // namespace zv
