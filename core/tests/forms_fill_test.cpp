/*
 * Checks what filling form fields does to a whole PDF: which fills are refused and with which
 * message, what is written for each kind of field, and what a reader then shows. Most tests fill
 * the shared sample form, whose object numbers they use to find the results. The output is read
 * back through several routes, namely qpdf objects, qpdf's JSON, the library's own field listing,
 * the raw bytes of the appended update and pages rendered to pixels. A fill that fails yields an
 * error and no bytes, so tests check the result before opening it.
 */
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "zvcore/forms.h"
#include "zvtest/form_fixtures.h"

namespace zv::forms {
namespace {

using testing::FormPdf;

// Taking the vector by value lets tests pass braced lists of name and value pairs.
Result<Bytes> fill(const Bytes& pdf, std::vector<FieldFill> fills) {
  return fill_fields(pdf, fills);
}

std::string error_of(const Result<Bytes>& out) {
  return out ? "" : out.error().message;
}

QPDFObjectHandle object(testing::OpenedPdf& pdf, int number) {
  return pdf.getObjectByID(number, 0);
}

std::string text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// The pdffonts lines naming a face.
std::vector<std::string> font_lines(const Bytes& pdf, const std::string& face) {
  std::istringstream in(testing::pdffonts(pdf).output);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    // The plus sign ends the subset prefix and the space ends the name, so LiberationSans matches
    // neither a font without a prefix nor LiberationSans-Bold.
    if (line.find("+" + face + " ") != std::string::npos) out.push_back(line);
  }
  return out;
}

// Embedded (emb), as a subset (sub), with a ToUnicode map (uni).
bool embedded_subset_with_map(const std::string& line) {
  // The run of spaces is column padding in the pdffonts table, so the encoding and the three flags
  // must match as one piece.
  return line.find("CID TrueType") != std::string::npos &&
         line.find("Identity-H       yes yes yes") != std::string::npos;
}

// A text field, a checkbox, a radio group (A, B, C), a list box, combo boxes,
// a read-only field, a signature and a push button.
FormPdf sample_form() {
  // Tests address these fields by object number, so renumbering one breaks them. Stream 90 is the
  // visible mark of the buttons and 91 is empty. From 109 on come the special cases: read-only
  // fields, types that cannot be filled, length limits, a field without /Rect and one without /FT.
  FormPdf form;
  form.stream(90, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 2 2 16 16 re f");
  form.stream(91, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
  form.field(100, "/T (name) /FT /Tx /Rect [100 700 300 720] /V (old)");
  form.field(101, "/T (agree) /FT /Btn /Rect [100 650 120 670] /V /Off /AS /Off " +
                      testing::button_appearance("Yes", 90, 91));
  form.object(102, "<< /T (pick) /FT /Btn /Ff 32768 /Kids [103 0 R 104 0 R 105 0 R] >>", true);
  form.widget(103,
              "/Parent 102 0 R /Rect [100 600 120 620] " + testing::button_appearance("A", 90, 91));
  form.widget(104,
              "/Parent 102 0 R /Rect [130 600 150 620] " + testing::button_appearance("B", 90, 91));
  form.widget(105,
              "/Parent 102 0 R /Rect [160 600 180 620] " + testing::button_appearance("C", 90, 91));
  form.field(106, "/T (fruit) /FT /Ch /Rect [100 500 300 560] /Opt [[(a) (Apple)] [(b) (Banana)]]");
  form.field(107, "/T (combo) /FT /Ch /Ff 131072 /Rect [100 450 300 470] /Opt [(x) (y)]");
  form.field(108, "/T (free) /FT /Ch /Ff 393216 /Rect [100 420 300 440] /Opt [(x) (y)]");
  form.field(109, "/T (locked) /FT /Tx /Ff 1 /Rect [100 390 300 410] /Opt 5");
  form.field(110, "/T (sig) /FT /Sig /Rect [100 350 300 380]");
  form.field(111, "/T (push) /FT /Btn /Ff 65536 /Rect [100 320 300 340]");
  form.field(112, "/T (lockedsig) /FT /Sig /Ff 1 /Rect [100 290 300 310]");
  form.field(113, "/T (short) /FT /Tx /MaxLen 5 /Rect [100 260 300 280]");
  form.field(114, "/T (long) /FT /Tx /MaxLen -1 /Rect [100 230 300 250]");
  form.field(115, "/T (norect) /FT /Tx");
  form.field(116, "/T (untyped) /Rect [100 200 300 220]");
  form.field(117, "/T (pass) /FT /Tx /Ff 8192 /Rect [100 170 300 190]");
  form.field(118, "/T (lockedbox) /FT /Btn /Ff 1 /Rect [100 140 120 160] " +
                      testing::button_appearance("Yes", 90, 91));
  return form;
}

TEST(FormsFill, RefusedFills) {
  const Bytes pdf = sample_form().build();
  // Some cases also fix the order of the checks. An overlong value for an unknown field reports
  // the length, so length is tested before the name is looked up. The read-only signature reports
  // read-only, not that signatures cannot be filled. Apple is refused because it is the display
  // text; the export value is a.
  struct Case {
    std::string name;
    std::string value;
    const char* message;
  } cases[] = {
      {"nobody", "x", "no hay ningún campo «nobody»"},
      {"nobody", std::string(100001, 'x'), "el valor de «nobody» es demasiado largo"},
      {"untyped", "x", "el campo «untyped» no tiene tipo"},
      {"sig", "x", "el campo «sig» no se rellena"},
      {"push", "x", "el campo «push» no se rellena"},
      {"lockedsig", "x", "el campo «lockedsig» es de solo lectura"},
      {"locked", "x", "el campo «locked» es de solo lectura"},
      {"lockedbox", "Yes", "el campo «lockedbox» es de solo lectura"},
      {"agree", "Maybe", "«Maybe» no es un estado de «agree»"},
      {"pick", "D", "«D» no es un estado de «pick»"},
      {"fruit", "Apple", "«Apple» no es una opción de «fruit»"},
      {"combo", "z", "«z» no es una opción de «combo»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = fill(pdf, {{c.name, c.value}});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, CoreErrorKind::InvalidArgument);
    EXPECT_EQ(out.error().message, c.message);
  }
  // A later failure leaves nothing of the earlier fills.
  auto out = fill(pdf, {{"name", "ok"}, {"nobody", "x"}});
  EXPECT_EQ(error_of(out), "no hay ningún campo «nobody»");
}

TEST(FormsFill, EmptyListFailsBeforeReading) {
  // The input is no PDF, so getting this message rather than a parse error shows that the list is
  // checked first.
  auto out = fill(testing::to_bytes("no es un PDF"), {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), CoreError::invalid_argument("no hay valores que escribir"));
}

TEST(FormsFill, EncryptedInputIsRefused) {
  const Bytes pdf = testing::PdfBuilder().pages(1).encrypt({"", "owner", 4}).build();
  // Nothing in the builder chain adds a field named x, yet the error is Encrypted: that check
  // comes before the field lookup.
  auto out = fill(pdf, {{"x", "y"}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, CoreErrorKind::Encrypted);
}

TEST(FormsFill, ValueLengthLimit) {
  const Bytes pdf = sample_form().build();
  // Exactly 100000 is still accepted, while RefusedFills has 100001 refused. The field's /MaxLen
  // of -1 does not get in the way.
  EXPECT_TRUE(fill(pdf, {{"long", std::string(100000, 'x')}}));
}

TEST(FormsFill, WritesOneUpdateThatToolsRead) {
  const Bytes pdf = sample_form().build();
  auto out = fill(pdf, {{"name", "Zo\xC3\xAB"},
                        {"agree", "Yes"},
                        {"pick", "B"},
                        {"fruit", "a"},
                        {"free", "anything"},
                        {"combo", "y"}});
  ASSERT_TRUE(out) << error_of(out);
  ASSERT_GT(out->size(), pdf.size());
  // The input must survive byte for byte at the front, because the changes are appended as an
  // incremental update.
  EXPECT_TRUE(std::equal(pdf.begin(), pdf.end(), out->begin()));
  // The first %%EOF after the original bytes must be the last five bytes of the output. That
  // proves a single update, with nothing after its end marker.
  EXPECT_EQ(text(*out).substr(pdf.size()).find("%%EOF"), text(*out).size() - pdf.size() - 5);
  EXPECT_EQ(testing::qpdf_check(*out).status, 0) << testing::qpdf_check(*out).output;

  // qpdf --json of the result shows the new values.
  const std::string path = testing::write_temp(*out);
  auto shown = testing::run_command("qpdf --json --json-key=qpdf '" + path + "' 2>/dev/null");
  ASSERT_EQ(shown.status, 0);
  const auto json = nlohmann::json::parse(shown.output);
  // In this JSON the second element of the qpdf array maps keys such as obj:100 0 R to objects.
  // Text strings carry the prefix u: and names keep their slash.
  const auto& objects = json["qpdf"][1];
  auto value = [&](int n, const char* key) {
    return objects["obj:" + std::to_string(n) + " 0 R"]["value"][key];
  };
  EXPECT_EQ(value(100, "/V"), "u:Zo\xC3\xAB");
  EXPECT_EQ(value(101, "/V"), "/Yes");
  EXPECT_EQ(value(101, "/AS"), "/Yes");
  // The group's /V sits on the parent, while each widget has its own /AS: the chosen one takes the
  // state name and the others must go to /Off.
  EXPECT_EQ(value(102, "/V"), "/B");
  EXPECT_EQ(value(103, "/AS"), "/Off");
  EXPECT_EQ(value(104, "/AS"), "/B");
  EXPECT_EQ(value(105, "/AS"), "/Off");
  EXPECT_EQ(value(106, "/V"), "u:a");

  // Listing the result returns the new values.
  auto fields = list_fields(*out);
  ASSERT_TRUE(fields);
  std::map<std::string, std::string> values;
  for (const auto& f : *fields) values[f.name] = f.value;
  EXPECT_EQ(values["name"], "Zo\xC3\xAB");
  EXPECT_EQ(values["agree"], "Yes");
  EXPECT_EQ(values["pick"], "B");
  EXPECT_EQ(values["fruit"], "a");
  EXPECT_EQ(values["free"], "anything");
  EXPECT_EQ(values["combo"], "y");

  // The fonts of the call are embedded once each, as subsets with ToUnicode.
  const auto latin = font_lines(*out, "LiberationSans");
  // Four of the fills draw Latin text, yet one line is expected, so they have to share a single
  // embedded font.
  ASSERT_EQ(latin.size(), 1u) << testing::pdffonts(*out).output;
  EXPECT_TRUE(embedded_subset_with_map(latin[0])) << latin[0];
}

TEST(FormsFill, Buttons) {
  const Bytes pdf = sample_form().build();
  auto on = fill(pdf, {{"agree", "Yes"}});
  ASSERT_TRUE(on);
  auto doc = testing::open_pdf(*on);
  EXPECT_EQ(object(*doc, 101).getKey("/V").unparse(), "/Yes");
  EXPECT_EQ(object(*doc, 101).getKey("/AS").unparse(), "/Yes");

  // This fill starts from the output of the first one, so it also covers updating a file that was
  // already updated. Off is accepted for the checkbox and for the whole radio group.
  auto off = fill(*on, {{"agree", "Off"}, {"pick", "Off"}});
  ASSERT_TRUE(off);
  doc = testing::open_pdf(*off);
  EXPECT_EQ(object(*doc, 101).getKey("/V").unparse(), "/Off");
  EXPECT_EQ(object(*doc, 101).getKey("/AS").unparse(), "/Off");
  EXPECT_EQ(object(*doc, 102).getKey("/V").unparse(), "/Off");
  for (int w : {103, 104, 105}) EXPECT_EQ(object(*doc, w).getKey("/AS").unparse(), "/Off");
  // Buttons get no new appearance.
  EXPECT_EQ(object(*doc, 101).getKey("/AP").getKey("/N").getKey("/Yes").getObjectID(), 90);
}

TEST(FormsFill, RadioButtonsSharingAnOnStateTurnOnTogether) {
  FormPdf form;
  form.stream(90, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 20 20 re f");
  form.object(102, "<< /T (pick) /FT /Btn /Ff 32768 /Kids [103 0 R 104 0 R 105 0 R] >>", true);
  // Widgets 103 and 105 both use the state A, so choosing A has to turn on the two of them and
  // leave 104 off.
  form.widget(103, "/Parent 102 0 R /Rect [0 0 20 20] " + testing::button_appearance("A", 90, 90));
  form.widget(104, "/Parent 102 0 R /Rect [30 0 50 20] " + testing::button_appearance("B", 90, 90));
  form.widget(105, "/Parent 102 0 R /Rect [60 0 80 20] " + testing::button_appearance("A", 90, 90),
              0);
  auto out = fill(form.build(), {{"pick", "A"}});
  ASSERT_TRUE(out) << error_of(out);
  auto doc = testing::open_pdf(*out);
  EXPECT_EQ(object(*doc, 103).getKey("/AS").unparse(), "/A");
  EXPECT_EQ(object(*doc, 104).getKey("/AS").unparse(), "/Off");
  EXPECT_EQ(object(*doc, 105).getKey("/AS").unparse(), "/A");  // on no page, still counted

  // A field without widgets accepts only Off; a widget that is no
  // dictionary fails when it is to be changed.
  FormPdf bare;
  bare.object(100, "<< /T (b) /FT /Btn /Kids [101 0 R] >>", true);
  bare.object(101, "[1 2]");
  // The states come from the widgets, and this field's one kid is an array that offers none. Off
  // passes that check, so the next fill gets as far as changing the kid and fails there.
  EXPECT_EQ(error_of(fill(bare.build(), {{"b", "Yes"}})), "«Yes» no es un estado de «b»");
  auto broken = fill(bare.build(), {{"b", "Off"}});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, CoreErrorKind::Parse);
  EXPECT_TRUE(broken.error().message.starts_with("el campo no es un diccionario: "))
      << broken.error().message;
}

TEST(FormsFill, TextValues) {
  const Bytes pdf = sample_form().build();
  auto out = fill(
      pdf,
      {{"short", "abcdéfg"}, {"long", "abcdefg"}, {"name", "plain (text)"}, {"norect", "kept"}});
  ASSERT_TRUE(out) << error_of(out);
  auto doc = testing::open_pdf(*out);
  // /MaxLen 5 counts characters, not bytes: the five kept here take six bytes in UTF-8. The
  // negative limit of the next field cuts nothing.
  EXPECT_EQ(object(*doc, 113).getKey("/V").getUTF8Value(), "abcdé");
  EXPECT_EQ(object(*doc, 114).getKey("/V").getUTF8Value(), "abcdefg");
  EXPECT_EQ(object(*doc, 115).getKey("/V").getUTF8Value(), "kept");
  EXPECT_FALSE(object(*doc, 115).hasKey("/AP"));  // no /Rect: no appearance
  // ASCII as a literal string, anything else as UTF-16BE in hexadecimal.
  const std::string update = text(*out).substr(pdf.size());
  // Balanced parentheses stay unescaped in the literal string.
  EXPECT_NE(update.find("/V(plain (text))"), std::string::npos);
  // FEFF is the byte order mark, followed by four digits for each character; 00E9 is é.
  EXPECT_NE(update.find("/V<FEFF006100620063006400E9>"), std::string::npos) << update;

  // A list box stores the export value as a single string and shows its
  // display text; an empty value clears any choice field.
  auto chosen = fill(pdf, {{"fruit", "b"}, {"combo", ""}});
  ASSERT_TRUE(chosen) << error_of(chosen);
  doc = testing::open_pdf(*chosen);
  EXPECT_EQ(object(*doc, 106).getKey("/V").unparse(), "(b)");
  EXPECT_EQ(object(*doc, 107).getKey("/V").unparse(), "()");
}

TEST(FormsFill, SameFieldTwiceLastWins) {
  const Bytes pdf = sample_form().build();
  auto once = fill(pdf, {{"name", "first"}});
  auto twice = fill(pdf, {{"name", "first"}, {"name", "second"}});
  ASSERT_TRUE(once);
  ASSERT_TRUE(twice);
  auto doc = testing::open_pdf(*twice);
  EXPECT_EQ(object(*doc, 100).getKey("/V").getUTF8Value(), "second");
  // Each fill adds its own appearance stream.
  const auto forms_in_update = [&pdf](const Bytes& b) {
    // Cutting off the original bytes leaves what the fill added. The search text has no space
    // between the two names, as the update is written, and each search resumes one byte further on
    // so that the same match is not found again.
    const std::string t = text(b).substr(pdf.size());
    std::size_t n = 0;
    for (auto at = t.find("/Subtype/Form"); at != std::string::npos;
         at = t.find("/Subtype/Form", at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(forms_in_update(*once), 1u);
  EXPECT_EQ(forms_in_update(*twice), 2u);
}

TEST(FormsFill, PasswordValueIsStoredNowhere) {
  const Bytes pdf = sample_form().build();
  const std::string secret = "Sw0rdfish-Zq";
  auto out = fill(pdf, {{"pass", secret}});
  ASSERT_TRUE(out) << error_of(out);
  auto doc = testing::open_pdf(*out);
  // The stored value is empty, while the widget still gets an appearance stream.
  EXPECT_EQ(object(*doc, 117).getKey("/V").unparse(), "()");
  EXPECT_TRUE(object(*doc, 117).getKey("/AP").getKey("/N").isStream());

  std::string utf16;
  // Builds the UTF-16BE form by putting a zero byte before each ASCII character, since text
  // strings can be stored that way too.
  for (char c : secret) utf16 += std::string{'\0', c};
  // QDF mode uncompresses the streams, so the search also reaches text that compression would hide
  // in the raw output.
  const auto expanded = testing::run_command("qpdf --qdf --object-streams=disable '" +
                                             testing::write_temp(*out) + "' -");
  ASSERT_EQ(expanded.status, 0);
  for (const std::string& haystack : {text(*out), expanded.output}) {
    EXPECT_EQ(haystack.find(secret), std::string::npos);
    EXPECT_EQ(haystack.find(utf16), std::string::npos);
  }
  auto fields = list_fields(*out);
  ASSERT_TRUE(fields);
  for (const auto& f : *fields) {
    if (f.name == "pass") {
      EXPECT_EQ(f.value, "");
    }
  }
}

TEST(FormsFill, NonFiniteNumbersFailWithWrite) {
  // This is 1e40 written out in digits, because PDF number syntax has no exponents. It exceeds the
  // float maximum of about 3.4e38 and so becomes infinite. The /DA cases may use exponents, as
  // that string is parsed separately.
  const std::string huge = "1" + std::string(40, '0') + ".0";
  struct Case {
    std::string entries;
  } cases[] = {
      {"/DA (/Helv 1e39 Tf)"},
      {"/DA (/Helv 1e400 Tf)"},
      {"/DA (/Helv 1" + std::string(400, '0') + " Tf)"},
      {"/DA (1e39 0 0 rg)"},
      {"/MK << /BG [" + huge + "] >>"},
      {"/MK << /BC [0] >> /BS << /W " + huge + " >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    FormPdf form;
    form.field(100, "/T (f) /FT /Tx /Rect [0 0 100 20] " + c.entries);
    auto out = fill(form.build(), {{"f", "x"}});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, CoreErrorKind::Write) << out.error().message;
  }
  FormPdf form;
  form.field(100, "/T (f) /FT /Tx /Rect [0 0 " + huge + " 20]");
  auto out = fill(form.build(), {{"f", "x"}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, CoreErrorKind::Write);
}

// What a reader shows of filled fields, rendered by pdftoppm at 72 dpi on a
// 612 x 792 page (image y = 792 - PDF y).
TEST(FormsRender, FilledValuesShowInsideTheirWidgets) {
  FormPdf form(2);
  form.page_entries(2, "/Rotate 90");
  form.stream(90, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 0 0 20 20 re f");
  form.stream(91, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
  form.field(100, "/T (plain) /FT /Tx /Rect [100 700 300 720]");
  form.field(101, "/T (turned) /FT /Tx /MK << /R 90 >> /Rect [400 500 420 700]");
  form.field(102, "/T (lines) /FT /Tx /Ff 4096 /DA (/Helv 12 Tf) /Rect [100 500 300 560]");
  form.field(103, "/T (list) /FT /Ch /DA (/Helv 12 Tf) /Rect [100 400 300 460] /Opt [(a) (b) (c)]");
  form.field(104, "/T (box) /FT /Btn /V /Off /AS /Off /Rect [100 300 120 320] " +
                      testing::button_appearance("Yes", 90, 91));
  form.field(105, "/T (arabic) /FT /Tx /Rect [100 200 300 220]");
  form.field(106, "/T (cjk) /FT /Tx /Rect [100 150 300 170]");
  form.field(107, "/T (onturned) /FT /Tx /Rect [100 700 300 720]", 2);
  const Bytes pdf = form.build();
  // Rendering the unfilled form first shows that the widgets start without ink, so ink found later
  // comes from the fill.
  const auto before = testing::render_gray(pdf, 1);
  ASSERT_GT(before.width, 0);

  auto out = fill(pdf, {{"plain", "Hello world"},
                        {"turned", "Sideways"},
                        {"lines", "first\nsecond\nthird"},
                        {"list", "b"},
                        {"box", "Yes"},
                        {"arabic", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"},
                        {"cjk", "\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c"},
                        {"onturned", "Rotated page"}});
  ASSERT_TRUE(out) << error_of(out);
  EXPECT_EQ(testing::qpdf_check(*out).status, 0) << testing::qpdf_check(*out).output;
  const auto page = testing::render_gray(*out, 1);
  ASSERT_EQ(page.width, 612);
  for (const char* face : {"LiberationSans", "NotoSansArabic", "NotoSansSC"}) {
    const auto lines = font_lines(*out, face);
    ASSERT_EQ(lines.size(), 1u) << face << "\n" << testing::pdffonts(*out).output;
    EXPECT_TRUE(embedded_subset_with_map(lines[0])) << lines[0];
  }

  // The y values are flipped from /Rect: the plain field spans 700 to 720 in the PDF, which is 792
  // - 720 = 72 to 792 - 700 = 92 in the image.
  struct Box {
    const char* what;
    int x0, y0, x1, y1;  // image coordinates
  } inside[] = {
      {"plain", 100, 72, 300, 92}, {"turned", 400, 92, 420, 292}, {"arabic", 100, 572, 300, 592},
      {"cjk", 100, 622, 300, 642}, {"box", 100, 472, 120, 492},
  };
  for (const Box& b : inside) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(before.dark_pixels(b.x0, b.y0, b.x1, b.y1), 0);
    // The threshold asks for real ink, not a stray pixel. The comparison after it counts a frame
    // 20 pixels wider on every side; equal counts mean that the frame is empty.
    EXPECT_GT(page.dark_pixels(b.x0, b.y0, b.x1, b.y1), 20);
    // Nothing spills out of the widget.
    EXPECT_EQ(page.dark_pixels(b.x0 - 20, b.y0 - 20, b.x1 + 20, b.y1 + 20),
              page.dark_pixels(b.x0, b.y0, b.x1, b.y1));
  }
  // The three lines at 232 + 11.4 + 13.8 k (image y of the baselines), each
  // with ink just above its baseline.
  for (int k = 0; k < 3; ++k) {
    // The widget's top is at 792 - 560 = 232. Whole pixels stand in for 11.4 and 13.8, giving 245,
    // 259 and 273 against exact baselines of 245.4, 259.2 and 273.0.
    const int baseline = 232 + 11 + 14 * k + 2;
    EXPECT_GT(page.dark_pixels(100, baseline - 8, 300, baseline), 10) << k;
  }
  // The list box's selection bar on the second row.
  const auto colour = testing::render_page(*out, 1);
  // The list box starts at 792 - 460 = 332, and its second baseline is at 332 + 2 + 11.4 + 13.8 =
  // 359.2. The bar reaches from 348.4 to 362.2, so y = 352 lies inside it, and x = 250 is well to
  // the right of the letter.
  const auto bar = colour.at(250, 332 + 2 + 14 + 4);
  // The bar colour 0.6 0.75 0.85 times 255 gives about 153, 191 and 217; the tolerance of 8 allows
  // for rendering differences.
  EXPECT_NEAR(bar[0], 153, 8);
  EXPECT_NEAR(bar[1], 191, 8);
  EXPECT_NEAR(bar[2], 217, 8);
  // The middle of the checkbox must be blue, the colour of stream 90, which shows that the Yes
  // state is displayed.
  const auto box = colour.at(110, 482);
  EXPECT_LT(box[0], 40);
  EXPECT_GT(box[2], 200);

  // On a page turned by 90 degrees the widget shows at its view rectangle:
  // x = PDF y, y = PDF x.
  const auto turned = testing::render_gray(*out, 2);
  ASSERT_EQ(turned.width, 792);
  EXPECT_GT(turned.dark_pixels(700, 100, 720, 300), 20);
  // Equal counts for the page and the widget mean that no ink landed anywhere else.
  EXPECT_EQ(turned.dark_pixels(0, 0, 792, 612), turned.dark_pixels(700, 100, 720, 300));
}

}  // namespace
}  // namespace zv::forms
