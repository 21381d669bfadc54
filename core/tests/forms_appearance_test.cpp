// The appearance streams drawn by form filling, read back from the output.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zvcore/fonts.h"
#include "zvcore/forms.h"
#include "zvtest/form_fixtures.h"

namespace zv::forms {
namespace {

using testing::FormPdf;

// Every member stays empty when the fill failed. The lines are content split at newlines, so tests
// can compare whole operator lines.
struct Drawn {
  std::string content;  // decoded appearance stream
  std::string bbox;     // as PDF source
  std::string matrix;
  std::vector<std::string> lines;
};

// Fills field "f" (object 100) and returns the appearance of its widget.
Drawn draw(const std::string& entries, const std::string& value, const std::string& acroform = "") {
  // The entries need /FT and /Rect, since a field without a rectangle gets no appearance to read
  // back from object 100.
  FormPdf form;
  form.acroform(acroform);
  form.field(100, "/T (f) " + entries);
  auto out = fill_fields(form.build(), std::vector<FieldFill>{{"f", value}});
  // EXPECT, because ASSERT returns without a value and this function returns a Drawn. The next
  // line then keeps a failed result from being opened.
  EXPECT_TRUE(out) << (out ? "" : error::fmt(out.error()));
  if (!out) return {};
  auto pdf = testing::open_pdf(*out);
  auto ap = pdf->getObjectByID(100, 0).getKey("/AP");
  EXPECT_EQ(ap.getKeys(), (std::set<std::string>{"/N"}));
  auto n = ap.getKey("/N");
  Drawn d;
  auto data = n.getStreamData(qpdf_dl_generalized);
  d.content.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  d.bbox = n.getDict().getKey("/BBox").unparse();
  d.matrix = n.getDict().getKey("/Matrix").unparse();
  std::size_t start = 0;
  // Running while start is at most the size gives content that ends in a newline a final empty
  // line. On the last line end is npos, and substr clamps the oversized length to what is left.
  while (start <= d.content.size()) {
    const auto end = d.content.find('\n', start);
    d.lines.push_back(d.content.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return d;
}

bool has_line(const Drawn& d, const std::string& line) {
  return std::find(d.lines.begin(), d.lines.end(), line) != d.lines.end();
}

// The lines ending in the operator, in order.
std::vector<std::string> ops(const Drawn& d, const std::string& op) {
  std::vector<std::string> out;
  for (const auto& l : d.lines) {
    if (l == op || l.ends_with(" " + op)) out.push_back(l);
  }
  return out;
}

// Formats expected coordinates with the library's own formatter, since has_line compares text and
// a different rounding or a trailing zero would fail.
std::string real(float v) {
  return doc::format_real(v);
}

// The baseline y of each drawn text: the y of the translation before BT.
std::vector<std::string> baselines(const Drawn& d) {
  std::vector<std::string> out;
  for (const auto& l : ops(d, "cm")) {
    std::istringstream in(l);
    std::vector<std::string> t{std::istream_iterator<std::string>(in), {}};
    // A translation reads 1 0 0 1 x y cm: seven tokens, with y at index 5.
    if (t.size() == 7) out.push_back(t[5]);
  }
  return out;
}

// Layout widths are thousandths of the font size, so 2000 at size 12 is 24 units.
float text_width(const std::string& text, float size) {
  auto set = fonts::load_font_set("T");
  return fonts::layout_text(*set, text).width * size / 1000.0f;
}

TEST(FormsAppearance, PlainSingleLine) {
  const Drawn d = draw("/FT /Tx /Rect [100 100 300 120]", "Hola");
  EXPECT_EQ(d.bbox, "[ 0 0 200 20 ]");
  EXPECT_EQ(d.matrix, "[ 1 0 0 1 0 0 ]");
  EXPECT_EQ(ops(d, "f"), std::vector<std::string>{});  // no /MK: no background
  EXPECT_EQ(ops(d, "S"), std::vector<std::string>{});
  // The clip, then the text at size 12, x 2, black.
  EXPECT_TRUE(has_line(d, "/Tx BMC")) << d.content;
  EXPECT_TRUE(has_line(d, "1 1 198 18 re")) << d.content;
  // The line is centred with 0.72 of the size taken as its height: (20 - 8.64) / 2 = 5.68.
  EXPECT_TRUE(has_line(d, "1 0 0 1 2 " + real((20 - 0.72f * 12) / 2) + " cm")) << d.content;
  EXPECT_TRUE(has_line(d, "/ZvForm0 12 Tf")) << d.content;
  EXPECT_TRUE(has_line(d, "0 0 0 rg")) << d.content;
  // This also requires that no newline follows EMC, as draw() would then add an empty last line.
  EXPECT_EQ(d.lines.back(), "EMC");
}

TEST(FormsAppearance, AutomaticSizeShrinksToTheWidth) {
  const std::string wide(60, 'W');
  const Drawn d = draw("/FT /Tx /Rect [100 100 300 120]", wide);
  const float at12 = text_width(wide, 12);
  ASSERT_GT(at12, 196);
  // Width grows linearly with size, and 196 is the box width less 2 on each side. A text 294 wide
  // at size 12 would get 12 * 196 / 294 = 8. Sizes below 4 are raised to 4, even if the text then
  // overruns the box.
  const float size = std::max(12 * 196 / at12, 4.0f);
  EXPECT_TRUE(has_line(d, "/ZvForm0 " + real(size) + " Tf")) << d.content;
  const Drawn tiny = draw("/FT /Tx /Rect [100 100 300 120]", std::string(400, 'W'));
  EXPECT_TRUE(has_line(tiny, "/ZvForm0 4 Tf")) << tiny.content;
}

TEST(FormsAppearance, DefaultAppearanceString) {
  // Gray and CMYK colours are expected as RGB: 0.5 g gives 0.5 0.5 0.5 rg, and 0 0 0 1 k gives
  // black. A missing, ignored or zero size means automatic, which stays at 12 for these short
  // texts.
  struct Case {
    const char* widget_da;
    const char* acroform_da;
    std::string size;
    const char* colour;
  } cases[] = {
      {"/DA (/Helv 0 Tf 0 0 1 rg)", "", "12", "0 0 1 rg"},
      {"/DA (/Helv 9 Tf 0.5 g)", "", "9", "0.5 0.5 0.5 rg"},
      {"/DA (0 0 0 1 k)", "", "12", "0 0 0 rg"},
      {"/DA (/Helv Tf)", "", "12", "0 0 0 rg"},
      {"/DA (/Helv x Tf 1 0 rg)", "", "12", "0 0 0 rg"},          // unparsable operands ignored
      {"", "/DA (/Helv 7 Tf 1 0 0 rg)", "7", "1 0 0 rg"},         // from the AcroForm
      {"/DA ()", "/DA (/Helv 7 Tf 1 0 0 rg)", "12", "0 0 0 rg"},  // own, even empty
      {"/DA 5", "/DA (/Helv 7 Tf)", "7", "0 0 0 rg"},             // wrong type: inherited
      {"/DA (/Helv +9.5 Tf .25 g)", "", "9.5", "0.25 0.25 0.25 rg"},
      // Too small for f32: zero, that is automatic.
      {"/DA (/Helv 1e-400 Tf)", "", "12", "0 0 0 rg"},
  };
  const std::string tiny = "/DA (/Helv 0." + std::string(400, '0') + "1 Tf)";
  EXPECT_TRUE(has_line(draw("/FT /Tx /Rect [100 100 300 120] " + tiny, "x"), "/ZvForm0 12 Tf"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget_da);
    const Drawn d =
        draw(std::string("/FT /Tx /Rect [100 100 300 120] ") + c.widget_da, "Hola", c.acroform_da);
    EXPECT_TRUE(has_line(d, "/ZvForm0 " + c.size + " Tf")) << d.content;
    EXPECT_TRUE(has_line(d, c.colour)) << d.content;
  }
}

TEST(FormsAppearance, BackgroundAndBorder) {
  const std::string rect = "/FT /Tx /Rect [100 100 300 120] ";
  Drawn d = draw(rect + "/MK << /BG [1] /BC [0 0 1] >>", "x");
  // These eight lines pin the paint order: background, border, then text, so the text lies on top.
  // The border rectangle moves in by half its width, which keeps the whole stroke inside the box.
  const std::vector<std::string> head(d.lines.begin(), d.lines.begin() + 8);
  EXPECT_EQ(head, (std::vector<std::string>{"1 g", "0 0 200 20 re", "f", "0 0 1 RG", "1 w",
                                            "0.5 0.5 199 19 re", "S", "/Tx BMC"}));
  d = draw(rect + "/MK << /BG [1] /BC [0 0 1] >> /BS << /W 0 >>", "x");
  EXPECT_TRUE(ops(d, "S").empty());
  EXPECT_EQ(ops(d, "f").size(), 1u);
  // An empty /BG paints nothing. Without its string /BC has four numbers, hence the CMYK operator
  // K, and width 3 moves the rectangle in by 1.5.
  d = draw(rect + "/MK << /BG [] /BC [0 0 1 (x) 0] >> /BS << /W 3 >>", "x");
  EXPECT_TRUE(ops(d, "f").empty());
  EXPECT_EQ(ops(d, "S").size(), 1u);
  EXPECT_TRUE(has_line(d, "0 0 1 0 K")) << d.content;  // only the numbers count
  EXPECT_TRUE(has_line(d, "1.5 1.5 197 17 re")) << d.content;
  d = draw(rect + "/MK << /BG [0 1] /BC 5 >> /BS << /W (x) >>", "x");
  EXPECT_TRUE(ops(d, "f").empty());
  EXPECT_TRUE(ops(d, "S").empty());
}

TEST(FormsAppearance, WidgetRotation) {
  // The widget is 20 wide and 200 high. A quarter turn swaps the sides of the box, and the matrix
  // brings it back onto the widget: for 90, (x, y) goes to (20 - y, x), so the corner (200, 20)
  // lands on (0, 200). A multiple of 90 is needed, written as an integer; 45 and 90.0 leave the
  // widget unturned.
  struct Case {
    const char* r;
    const char* bbox;
    const char* matrix;
  } cases[] = {
      {"90", "[ 0 0 200 20 ]", "[ 0 1 -1 0 20 0 ]"},
      {"-90", "[ 0 0 200 20 ]", "[ 0 -1 1 0 0 200 ]"},
      {"180", "[ 0 0 20 200 ]", "[ -1 0 0 -1 20 200 ]"},
      {"45", "[ 0 0 20 200 ]", "[ 1 0 0 1 0 0 ]"},
      {"90.0", "[ 0 0 20 200 ]", "[ 1 0 0 1 0 0 ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    const Drawn d = draw(std::string("/FT /Tx /Rect [0 0 20 200] /MK << /R ") + c.r + " >>", "x");
    EXPECT_EQ(d.bbox, c.bbox);
    EXPECT_EQ(d.matrix, c.matrix);
  }
}

TEST(FormsAppearance, MultiLineBaselines) {
  // Height 50, size 12: 36.6, 22.8, 9.0 and -4.8; the fifth would be below -12.
  const Drawn d =
      draw("/FT /Tx /Ff 4096 /DA (/Helv 12 Tf) /Rect [0 0 300 50]", "one\ntwo\nthree\nfour\nfive");
  std::vector<std::string> want;
  // The first baseline lies 2 plus 0.95 of the size below the top, 50 - 2 - 11.4 = 36.6, and each
  // further one is 1.15 of the size lower. The line at -4.8 is drawn although its baseline is
  // below the box.
  float y = 50 - 2 - 0.95f * 12;
  for (int i = 0; i < 4; ++i, y -= 1.15f * 12) want.push_back(real(y));
  EXPECT_EQ(baselines(d), want) << d.content;
  EXPECT_EQ(ops(d, "BT").size(), 4u);
}

TEST(FormsAppearance, MultiLineWrapsWords) {
  // Width 60: "aaa bbb" fits (W - 4 = 56), "aaa bbb ccc" does not at size 12.
  const std::string words = "aaa bbb ccc";
  // Both checks confirm that the font's real widths put the break before ccc.
  ASSERT_LE(text_width("aaa bbb", 12), 56);
  ASSERT_GT(text_width(words, 12), 56);
  const Drawn d = draw("/FT /Tx /Ff 4096 /DA (/Helv 12 Tf) /Rect [0 0 60 100]", words);
  EXPECT_EQ(ops(d, "BT").size(), 2u) << d.content;
  // A single word wider than the box stays whole on its line.
  const Drawn wide =
      draw("/FT /Tx /Ff 4096 /DA (/Helv 12 Tf) /Rect [0 0 60 100]", std::string(30, 'm') + "\n\nx");
  // The empty middle line gets a BT of its own, which makes three.
  EXPECT_EQ(ops(wide, "BT").size(), 3u) << wide.content;
}

TEST(FormsAppearance, AlignmentAndPasswordCombo) {
  const float w = text_width("abc", 12);
  Drawn d = draw("/FT /Tx /Q 2 /DA (/Helv 12 Tf) /Rect [0 0 100 20]", "abc");
  EXPECT_TRUE(
      has_line(d, "1 0 0 1 " + real(100 - 2 - w) + " " + real((20 - 0.72f * 12) / 2) + " cm"))
      << d.content;
  d = draw("/FT /Tx /Q 1 /DA (/Helv 12 Tf) /Rect [0 0 100 20]", "abc");
  EXPECT_TRUE(
      has_line(d, "1 0 0 1 " + real((100 - w) / 2) + " " + real((20 - 0.72f * 12) / 2) + " cm"))
      << d.content;
  // An editable combo box with the Password bit draws one asterisk per character.
  const Drawn stars =
      draw("/FT /Ch /Ff 401408 /DA (/Helv 12 Tf) /Rect [0 0 100 20]", "p\xC3\xA4ss");
  const Drawn plain = draw("/FT /Tx /DA (/Helv 12 Tf) /Rect [0 0 100 20]", "****");
  // The value has four characters in five bytes, so counting bytes would draw one asterisk too
  // many. The flags are 131072 (combo) + 262144 (edit) + 8192 (password).
  EXPECT_EQ(ops(stars, "Tj"), ops(plain, "Tj"));
}

TEST(FormsAppearance, WidgetAlignmentWinsOverTheField) {
  FormPdf form;
  // The field has no rectangle of its own, so each widget gets an appearance and draw(), which
  // reads object 100, does not fit here.
  form.object(100, "<< /T (f) /FT /Tx /Q 2 /DA (/Helv 12 Tf) /Kids [101 0 R 102 0 R] >>", true);
  form.widget(101, "/Parent 100 0 R /Q 0 /Rect [0 0 100 20]");
  form.widget(102, "/Parent 100 0 R /Q 1.0 /Rect [0 30 100 50]");
  auto out = fill_fields(form.build(), std::vector<FieldFill>{{"f", "abc"}});
  ASSERT_TRUE(out);
  auto pdf = testing::open_pdf(*out);
  auto content = [&](int n) {
    auto data =
        pdf->getObjectByID(n, 0).getKey("/AP").getKey("/N").getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  };
  const std::string y = real((20 - 0.72f * 12) / 2);
  EXPECT_NE(content(101).find("1 0 0 1 2 " + y + " cm"), std::string::npos) << content(101);
  // A real /Q on the widget is no integer: the field's right alignment holds.
  const std::string right = real(100 - 2 - text_width("abc", 12));
  EXPECT_NE(content(102).find("1 0 0 1 " + right + " " + y + " cm"), std::string::npos)
      << content(102);
}

TEST(FormsAppearance, ListBoxRows) {
  // The third option pairs an export value with a display text; fills name the export value, so c
  // means the Cherry row.
  const std::string opts = "/Opt [(a) (b) [(c) (Cherry)] (d) (e)] ";
  const Drawn d = draw("/FT /Ch /DA (/Helv 12 Tf) /Rect [0 0 100 40] " + opts, "c");
  // Rows at 26.6 and 12.8, then -1.0 is below 0.
  const float y0 = 40 - 2 - 0.95f * 12, y1 = y0 - 1.15f * 12;
  EXPECT_EQ(baselines(d), (std::vector<std::string>{real(y0), real(y1)})) << d.content;
  EXPECT_TRUE(ops(d, "f").empty());  // "c" is not drawn: no bar

  const Drawn b = draw("/FT /Ch /DA (/Helv 12 Tf) /Rect [0 0 100 40] " + opts, "b");
  EXPECT_TRUE(has_line(b, "0.6 0.75 0.85 rg")) << b.content;
  // The bar starts a quarter of the size below the row's baseline, 12.8 - 3 = 9.8, and is one line
  // step high, 13.8.
  EXPECT_TRUE(has_line(b, "1 " + real(y1 - 0.25f * 12) + " 98 " + real(1.15f * 12) + " re"))
      << b.content;

  const Drawn none = draw("/FT /Ch /Rect [0 0 100 40] /MK << /BG [1] >>", "");
  EXPECT_TRUE(ops(none, "BT").empty());
  EXPECT_EQ(ops(none, "f").size(), 1u);
  EXPECT_TRUE(has_line(none, "1 1 98 38 re"));
}

TEST(FormsAppearance, ReplacesEveryEarlierAppearance) {
  FormPdf form;
  form.stream(90, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f");
  // All three entries share one stream, so the checks show both that /D and /R go away and that /N
  // moves to a new object.
  form.field(100, "/T (f) /FT /Tx /Rect [0 0 100 20] /AP << /N 90 0 R /D 90 0 R /R 90 0 R >>");
  auto out = fill_fields(form.build(), std::vector<FieldFill>{{"f", "x"}});
  ASSERT_TRUE(out);
  auto pdf = testing::open_pdf(*out);
  auto ap = pdf->getObjectByID(100, 0).getKey("/AP");
  EXPECT_EQ(ap.getKeys(), (std::set<std::string>{"/N"}));
  EXPECT_NE(ap.getKey("/N").getObjectID(), 90);
}

}  // namespace
}  // namespace zv::forms
