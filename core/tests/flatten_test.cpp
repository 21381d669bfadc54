/*
 * Builds small PDFs object by object, passes them to the scan or to the flatten tool, and checks
 * what became of their fields, annotations and page drawings. The helpers at the top write the
 * input, run the tool, and reopen or render the output; the appearance streams carry marks, words
 * or solid black so that a test can tell which of them reached a page. The scan tests come first
 * and fix how fields are named, counted and matched to widgets, which is what the flattening tests
 * then build on. Each test makes its own document, and only the page box is shared.
 */
#include "zvcore/tools/flatten.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include "zvcore/internal/flatten.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::RawPage;
using testing::RawPdf;
using Texts = std::vector<std::string>;

// Pages are 200 x 200 points, so that a 72 dpi rendering maps one point to
// one pixel (image row = 200 - y).
const testing::Box kPageBox{0, 0, 200, 200};

// Makes one page per string and puts that string into the page dictionary. An empty string gives a
// page without /Annots. The page content is empty too, so any ink found later must come from a
// drawn appearance.
std::vector<RawPage> blank_pages(const std::vector<std::string>& extras) {
  std::vector<RawPage> pages;
  for (const auto& extra : extras) pages.emplace_back("", extra, kPageBox);
  return pages;
}

// Writes an indirect reference with generation 0, the generation that the fixtures' references
// use.
std::string ref(std::uint32_t n) {
  return std::to_string(n) + " 0 R";
}

// An appearance stream of w x h that fills its box in black, marked so that
// a test can tell which appearance an output page draws.
void black_box(RawPdf& raw, std::uint32_t number, const std::string& mark, int w = 40, int h = 40,
               const std::string& extra = "") {
  // The fill covers the /BBox exactly, so a /Rect of the same size shows it unscaled: the default
  // 40 x 40 box fills [20 20 60 60] to its edges. The extra text goes inside the stream
  // dictionary.
  raw.stream(number,
             "/Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(w) + " " +
                 std::to_string(h) + "] /Mark (" + mark + ") " + extra,
             "0 g 0 0 " + std::to_string(w) + " " + std::to_string(h) + " re f");
}

// An appearance that writes text with the fixtures' Helvetica (object 3).
void text_box(RawPdf& raw, std::uint32_t number, const std::string& text) {
  // The 160 x 20 /BBox matches the rectangles the tests give to text widgets, such as [20 150 180
  // 170], so the text keeps its size. There is no /Mark, so drawn() lists such an appearance with
  // an empty string.
  raw.stream(number, "/BBox [0 0 160 20] /Resources << /Font << /F1 3 0 R >> >>",
             "BT /F1 10 Tf 2 6 Td (" + text + ") Tj ET");
}

// Uses EXPECT because a function that returns a value cannot contain a fatal assertion. On failure
// it returns empty bytes and leaves the report as the caller made it; a null report is simply not
// filled in.
Bytes flat_ok(const Bytes& pdf, bool forms, bool annotations, flatten::FlattenReport* report) {
  auto out = flatten::flatten(pdf, forms, annotations);
  EXPECT_TRUE(out) << error::fmt(out.error());
  if (!out) return {};
  if (report) *report = *out;
  return out->bytes;
}

// Runs both passes unless told otherwise. A failed run is recorded by flat_ok and gives back a
// default report, so the checks that follow in the test still execute.
flatten::FlattenReport flat(const Bytes& pdf, bool forms = true, bool annotations = true) {
  flatten::FlattenReport report;
  flat_ok(pdf, forms, annotations, &report);
  return report;
}

// The /Subtype of every annotation a page of the output lists, in order.
Texts annot_subtypes(const Bytes& pdf, int page) {
  // The handles read below belong to this document, so it has to stay alive until the names have
  // been copied into strings.
  auto q = testing::open_pdf(pdf);
  Texts out;
  auto annots = q->pages.at(static_cast<std::size_t>(page - 1)).getKey("/Annots");
  // A missing /Annots and an empty array both give an empty list. Use has_annots where that
  // difference matters.
  if (!annots.isArray()) return out;
  for (auto& a : annots.getArrayAsVector()) {
    // An entry whose /Subtype is not a name, including a number or a dangling reference, becomes
    // "?" instead of being dropped, so the list keeps the length and order of the array. Names
    // lose their slash: /Link becomes "Link".
    auto subtype = a.getKey("/Subtype");
    out.push_back(subtype.isName() ? subtype.getName().substr(1) : "?");
  }
  return out;
}

// Looks for the key itself, so an empty array left behind on the page would still count as having
// annotations.
bool has_annots(const Bytes& pdf, int page) {
  auto q = testing::open_pdf(pdf);
  return q->pages.at(static_cast<std::size_t>(page - 1)).hasKey("/Annots");
}

// The flattened XObjects of a page: name -> /Mark of the drawn appearance.
std::map<std::string, std::string> drawn(const Bytes& pdf, int page) {
  auto q = testing::open_pdf(pdf);
  std::map<std::string, std::string> out;
  // Page numbers start at 1 here and the vector at 0. Calling at() turns a page the output lacks
  // into an exception instead of a read past the end.
  auto xobjects =
      q->pages.at(static_cast<std::size_t>(page - 1)).getKey("/Resources").getKey("/XObject");
  if (!xobjects.isDictionary()) return out;
  for (auto [name, x] : xobjects.getDictAsMap()) {
    // XObjects under other names are passed over, so a test sees just the flattened ones. The map
    // sorts by name, not by drawing order: QuilletFlat07 comes between QuilletFlat0 and
    // QuilletFlat1.
    if (!name.starts_with("/QuilletFlat")) continue;
    auto mark = x.getDict().getKey("/Mark");
    out[name.substr(1)] = mark.isString() ? mark.getStringValue() : "";
  }
  return out;
}

// Dark pixels of a 72 dpi rendering inside a rectangle given in points.
int ink(const Bytes& pdf, int page, float x0, float y0, float x1, float y1) {
  // The width check below guards the one-point-per-pixel mapping that the coordinates depend on.
  auto image = testing::render_gray(pdf, page);
  EXPECT_EQ(image.width, 200);
  // Moves each edge inward by 2 pixels so that blurred borders do not count, and flips y. For [20
  // 20 60 60] the columns run from 22 to 58 and the rows from 142 to 178, about 1296 pixels, which
  // is why tests on 40-point boxes ask for more than 900.
  return image.dark_pixels(static_cast<int>(x0) + 2, 200 - static_cast<int>(y1) + 2,
                           static_cast<int>(x1) - 2, 200 - static_cast<int>(y0) - 2);
}

// ---- the scan and the field walk ----------------------------------------

TEST(FlattenScan, CountsFieldsAnnotationsAndXfa) {
  // Each case gives the extra catalog entries, one string per page, and the numbered objects they
  // refer to. The expected triple is fields, annotations, XFA. In the first case the array has
  // eight entries and three are counted.
  struct Case {
    const char* name;
    std::string catalog;
    std::vector<std::string> pages;
    std::vector<std::pair<std::uint32_t, std::string>> objects;
    flatten::FlattenScan expected;
  };
  const Case cases[] = {
      {"no form; a link, a popup, a widget, a note and an untyped dictionary",
       "",
       {"/Annots [40 0 R 41 0 R 42 0 R 43 0 R 44 0 R 99 0 R 5 << /Subtype /Text >>]"},
       {{40, "<< /Subtype /Link /Rect [0 0 1 1] >>"},
        {41, "<< /Subtype /Popup >>"},
        {42, "<< /Subtype /Widget >>"},
        {43, "<< /Subtype /Text >>"},
        {44, "<< /Rect [0 0 1 1] >>"}},
       {0, 3, false}},
      {"XFA with empty fields", "/AcroForm << /Fields [] /XFA [] >>", {""}, {}, {0, 0, true}},
      {"form behind a reference",
       "/AcroForm 4 0 R",
       {""},
       {{4, "<< /Fields [40 0 R 41 0 R] >>"}, {40, "<< /T (a) >>"}, {41, "<< /T (b) >>"}},
       {2, 0, false}},
      {"form reference to a number", "/AcroForm 4 0 R", {""}, {{4, "7"}}, {0, 0, false}},
      {"two pages sharing one array count it once",
       "",
       {"/Annots 40 0 R", "/Annots 40 0 R"},
       {{40, "[41 0 R 42 0 R]"}, {41, "<< /Subtype /Square >>"}, {42, "<< /Subtype /Text >>"}},
       {0, 2, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Building the pages first and adding the objects afterwards lets a case refer to numbers such
    // as 99 that are never defined.
    RawPdf raw = testing::raw_pages(blank_pages(c.pages), c.catalog);
    for (const auto& [n, body] : c.objects) raw.object(n, body);
    auto scan = flatten::scan_flatten(raw.build());
    ASSERT_TRUE(scan) << error::fmt(scan.error());
    EXPECT_EQ(scan->form_fields, c.expected.form_fields);
    EXPECT_EQ(scan->annotations, c.expected.annotations);
    EXPECT_EQ(scan->has_xfa, c.expected.has_xfa);
  }
  // Bytes that are no PDF must give a Parse error, not a scan full of zeros that would look like a
  // plain document.
  auto garbage = flatten::scan_flatten(testing::to_bytes("not a pdf"));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, CoreErrorKind::Parse);
}

TEST(FlattenScan, TerminalFieldsTheirNamesWidgetsAndValues) {
  RawPdf raw = testing::raw_pages(blank_pages({""}), "/AcroForm 4 0 R");
  // Besides the shapes explained below, the list names field 40 a second time and holds one direct
  // dictionary. Neither adds an entry to the expected result, which follows the order of this
  // array.
  raw.object(4,
             "<< /Fields [40 0 R 45 0 R 48 0 R 49 0 R 51 0 R 53 0 R 40 0 R << /T (direct) >> "
             "54 0 R 56 0 R 59 0 R] >>");
  // a.b and a.c, c with two widgets.
  raw.object(40, "<< /T (a) /Kids [41 0 R 42 0 R] >>");
  // A field without /Kids is its own widget, even without /Subtype /Widget: the expected widget
  // list of a.b is just 41.
  raw.object(41, "<< /T (b) /Parent 40 0 R >>");
  // The kids of c have no /T, so the walk ends at c and takes 43 and 44 as its widgets. A kid with
  // a /T would have been a field of its own.
  raw.object(42, "<< /T (c) /Parent 40 0 R /Kids [43 0 R 44 0 R] >>");
  raw.object(43, "<< /Subtype /Widget /Parent 42 0 R >>");
  raw.object(44, "<< /Subtype /Widget /Parent 42 0 R >>");
  // A radio group: the value comes from the parent, the kids are widgets.
  raw.object(45, "<< /T (r) /V /Two /Kids [46 0 R 47 0 R] >>");
  // Neither kid has a /T, so the group is one field with two widgets. Its value is the name /Two,
  // reported without the slash, and the differing /AS entries do not change it.
  raw.object(46, "<< /Subtype /Widget /Parent 45 0 R /AS /Off >>");
  raw.object(47, "<< /Subtype /Widget /Parent 45 0 R /AS /Two >>");
  // UTF-16 name.
  raw.object(48, "<< /T <FEFF00E9> >>");
  // A kid whose /T is a name keeps its parent's name; an empty /T adds ".".
  raw.object(49, "<< /T (p) /Kids [50 0 R] >>");
  // Having a /T of the wrong type still makes 50 a field and not a widget of 49: the expected
  // object is 50 and its parent 49.
  raw.object(50, "<< /T /NotAString >>");
  raw.object(51, "<< /T (q) /Kids [52 0 R] >>");
  // The joined name is "q" plus "." plus nothing. The /V is a string, and the expected value is
  // empty because only a name is reported there.
  raw.object(52, "<< /T () /V (text is no name) >>");
  // No /T at the top.
  raw.object(53, "<< /FT /Tx >>");
  // A /Kids cycle ends.
  raw.object(54, "<< /T (loop) /Kids [55 0 R] >>");
  // 54 and 55 name each other as kids, so neither is a leaf. The walk has to stop at the repeated
  // object and report no field for the pair.
  raw.object(55, "<< /T (k) /Kids [54 0 R] >>");
  // Mixed kids: only the one with /T counts.
  raw.object(56, "<< /T (m) /Kids [57 0 R 58 0 R] >>");
  // m has a kid with a /T, so it is not terminal itself. 58 is therefore nobody's widget, and m.x
  // lists only 57.
  raw.object(57, "<< /T (x) >>");
  raw.object(58, "<< /Subtype /Widget >>");
  // Only direct kids without /T: a terminal field without widgets.
  raw.object(59, "<< /T (d) /Kids [<< /Subtype /Widget >>] >>");
  auto doc = doc::load_document(raw.build());
  ASSERT_TRUE(doc);
  auto form = flatten::find_acroform(*doc);
  ASSERT_TRUE(form);
  // The form sits behind a reference, so the lookup must also hand back the object it was found
  // in.
  EXPECT_EQ(form->ref, (ObjectRef{4, 0}));
  const auto fields = flatten::terminal_fields(*doc, form->dict);

  // The object is the terminal field itself. The parent is empty for a field listed directly in
  // /Fields.
  struct Expected {
    std::string name;
    std::vector<std::uint32_t> widgets;
    std::optional<std::string> value;
    std::uint32_t object;
    std::optional<std::uint32_t> parent;
  };
  const std::vector<Expected> expected = {
      {"a.b", {41}, std::nullopt, 41, 40},
      {"a.c", {43, 44}, std::nullopt, 42, 40},
      {"r", {46, 47}, "Two", 45, std::nullopt},
      {"\xc3\xa9", {48}, std::nullopt, 48, std::nullopt},
      {"p", {50}, std::nullopt, 50, 49},
      {"q.", {52}, std::nullopt, 52, 51},
      {"", {53}, std::nullopt, 53, std::nullopt},
      {"m.x", {57}, std::nullopt, 57, 56},
      {"d", {}, std::nullopt, 59, std::nullopt},
  };
  // Fatal, because the loop below indexes both lists by the same position.
  ASSERT_EQ(fields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(fields[i].full_name, expected[i].name);
    std::vector<std::uint32_t> widgets;
    // Object numbers are enough to tell the widgets apart, since the objects here have generation
    // 0.
    for (auto w : fields[i].widgets) widgets.push_back(w.number);
    EXPECT_EQ(widgets, expected[i].widgets);
    EXPECT_EQ(fields[i].value_name, expected[i].value);
    EXPECT_EQ(fields[i].object.number, expected[i].object);
    EXPECT_EQ(fields[i].parent ? std::optional(fields[i].parent->number) : std::nullopt,
              expected[i].parent);
  }

  // The scan's count has to agree with the field walk on the same document: nine fields, with the
  // repeat, the direct dictionary and the cycle adding nothing.
  auto scan = flatten::scan_flatten(raw.build());
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->form_fields, expected.size());
}

TEST(FlattenScan, FieldsNestedDeeperThan32LevelsAreLeftOut) {
  // Depth is counted from 0, so 33 levels end at depth 32. With 34 levels the leaf at depth 33 is
  // not visited, and its parent is no leaf because it has a kid with a /T, so the count drops to 0
  // instead of stopping at a shallower field.
  for (int levels : {33, 34, 40}) {
    SCOPED_TRACE(levels);
    RawPdf raw = testing::raw_pages(blank_pages({""}), "/AcroForm << /Fields [40 0 R] >>");
    for (int i = 0; i < levels; ++i) {
      const auto n = static_cast<std::uint32_t>(40 + i);
      // Links each level to the next by number. With 33 levels the chain runs from object 40 to
      // 72, and the last one gets no /Kids, which makes it the single terminal field.
      const std::string kids = i + 1 < levels ? "/Kids [" + ref(n + 1) + "]" : "";
      raw.object(n, "<< /T (f" + std::to_string(i) + ") " + kids + " >>");
    }
    auto scan = flatten::scan_flatten(raw.build());
    ASSERT_TRUE(scan);
    // The leaf of 33 levels sits at depth 32, the last one visited.
    EXPECT_EQ(scan->form_fields, levels == 33 ? 1u : 0u);
  }
}

// ---- flattening ------------------------------------------------------------

TEST(Flatten, RefusesNothingToDoBeforeLoading) {
  auto out = flatten::flatten(testing::to_bytes("not a pdf"), false, false);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), CoreError::invalid_argument("no hay nada que aplanar: activa "
                                                     "formularios, anotaciones, o las dos"));
  // The same bytes with one pass switched on give a Parse error. This shows that the refusal above
  // came from the flags alone, before the input was read.
  auto garbage = flatten::flatten(testing::to_bytes("not a pdf"), true, false);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, CoreErrorKind::Parse);
}

TEST(Flatten, ADocumentWithNothingInteractiveIsSavedAnew) {
  RawPdf raw = testing::raw_pages(blank_pages({""}));
  // Nothing refers to this object, so a rewritten file must not contain it. The unreachable count
  // further down checks that.
  raw.object(40, "(unreachable)");
  const Bytes input = raw.build();
  const auto report = flat(input);
  testing::expect_valid_pdf(report.bytes, 1);
  EXPECT_NE(report.bytes, input);
  const std::string text(report.bytes.begin(), report.bytes.end());
  // The dictionary of an object stream is written in the open, even when its data is compressed,
  // so a plain text search finds its type.
  EXPECT_NE(text.find("/ObjStm"), std::string::npos);
  EXPECT_EQ(testing::unreachable_objects(report.bytes), 0);
  EXPECT_TRUE(report.skipped_fields.empty());
  // The counters are added up so that one check covers them: a sum of 0 means that no pass touched
  // or counted anything.
  EXPECT_EQ(report.fields_flattened + report.annotations_flattened + report.annotations_removed +
                report.links_kept,
            0u);
}

// A page with a text field, a note and a link, all with appearances: the
// flattened page without its annotations looks like the input with them.
RawPdf interactive_page() {
  RawPdf raw = testing::raw_pages({RawPage("BT /F1 12 Tf 20 100 Td (Body text) Tj ET",
                                           "/Annots [40 0 R 42 0 R 44 0 R]", kPageBox)},
                                  "/AcroForm << /Fields [40 0 R] /DA (/F1 10 Tf 0 g) >>");
  // This one dictionary is field and widget at once, listed both in /Fields and in the page's
  // /Annots. The two passes have to agree on which of them owns it.
  raw.object(40,
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /F 4 "
             "/Rect [20 150 180 170] /AP << /N 41 0 R >> /P 10 0 R >>");
  text_box(raw, 41, "Ada Lovelace");
  raw.object(42, "<< /Type /Annot /Subtype /Square /Rect [20 20 60 60] /AP << /N 43 0 R >> >>");
  black_box(raw, 43, "note");
  // The zero-width border keeps the link invisible. The link survives flattening but is left out
  // when the output is rendered without annotations, so a visible border would show up as a
  // difference between the two images.
  raw.object(44,
             "<< /Type /Annot /Subtype /Link /Rect [120 20 180 60] /Border [0 0 0] "
             "/A << /S /URI /URI (https://example.org) >> >>");
  return raw;
}

TEST(Flatten, FlattenedPageLooksLikeTheInputWithItsAnnotations) {
  const Bytes input = interactive_page().build();
  flatten::FlattenReport report = flat(input);
  testing::expect_valid_pdf(report.bytes, 1);
  EXPECT_EQ(report.fields_flattened, 1u);
  EXPECT_EQ(report.annotations_flattened, 1u);
  EXPECT_EQ(report.annotations_removed, 0u);
  EXPECT_EQ(report.links_kept, 1u);
  EXPECT_EQ(annot_subtypes(report.bytes, 1), (Texts{"Link"}));

  // The input is rendered with its annotations and the output without them. The two can match only
  // if the appearances have become part of the page itself.
  const auto before = testing::render_page(input, 1);
  const auto after = testing::render_page_without_annotations(report.bytes, 1);
  ASSERT_EQ(before.width, after.width);
  ASSERT_EQ(before.height, after.height);
  // The sizes are checked first because the loop reads both images at the same offsets, and two
  // empty images would otherwise pass as equal.
  ASSERT_GT(before.width, 0);
  int differing = 0;
  for (std::size_t i = 0; i < before.rgb.size(); ++i) {
    // Compares single colour bytes and ignores differences up to 48, which leaves room for
    // antialiasing. Fewer than one byte in 200 may differ by more: an image of 200 x 200 pixels
    // has 120,000 bytes, so at most 599.
    if (std::abs(before.rgb[i] - after.rgb[i]) > 48) ++differing;
  }
  EXPECT_LT(differing, static_cast<int>(before.rgb.size() / 200));
  // The field's text is page text now.
  EXPECT_NE(testing::pdftotext(report.bytes).output.find("Ada Lovelace"), std::string::npos);
  // What flattening drew is no longer interactive: the form has no fields.
  auto q = testing::open_pdf(report.bytes);
  // The form dictionary stays in the catalog with an empty /Fields array; it is not removed.
  auto fields = q->getRoot().getKey("/AcroForm").getKey("/Fields");
  ASSERT_TRUE(fields.isArray());
  EXPECT_EQ(fields.getArrayNItems(), 0);
}

TEST(Flatten, EachPassLeavesTheOtherPartAlone) {
  const Bytes input = interactive_page().build();
  flatten::FlattenReport forms;
  const Bytes forms_only = flat_ok(input, true, false, &forms);
  // The widget goes, while the square keeps its place before the link even though it has an
  // appearance that could be drawn.
  EXPECT_EQ(annot_subtypes(forms_only, 1), (Texts{"Square", "Link"}));
  EXPECT_EQ(forms.fields_flattened, 1u);
  EXPECT_EQ(forms.annotations_flattened + forms.links_kept, 0u);

  flatten::FlattenReport annots;
  const Bytes annots_only = flat_ok(input, false, true, &annots);
  EXPECT_EQ(annot_subtypes(annots_only, 1), (Texts{"Widget", "Link"}));
  EXPECT_EQ(annots.fields_flattened, 0u);
  auto q = testing::open_pdf(annots_only);
  // With the form pass off, the widget stays on the page, so its field must also stay in the form
  // or the two would no longer match.
  EXPECT_EQ(q->getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 1);
}

TEST(Flatten, ButtonStatesChooseTheirAppearance) {
  RawPdf raw = testing::raw_pages(blank_pages({"/Annots [40 0 R 41 0 R 42 0 R 46 0 R]"}),
                                  "/AcroForm << /Fields [40 0 R 43 0 R 46 0 R] >>");
  // Checked by its value, though /AS says off.
  raw.object(40,
             "<< /Subtype /Widget /FT /Btn /T (check) /V /Yes /AS /Off /Rect [10 10 30 30] "
             "/AP << /N << /Yes 50 0 R /Off 51 0 R >> >> >>");
  // A radio group whose second button is chosen.
  raw.object(41,
             "<< /Subtype /Widget /Parent 43 0 R /AS /Off /Rect [40 10 60 30] "
             "/AP << /N << /One 52 0 R /Off 53 0 R >> >> >>");
  raw.object(42,
             "<< /Subtype /Widget /Parent 43 0 R /AS /Two /Rect [70 10 90 30] "
             "/AP << /N << /Two 54 0 R /Off 55 0 R >> >> >>");
  // The group's value is Two. The first button has no state of that name and ends up with its off
  // appearance, the second has one and is drawn on.
  raw.object(43, "<< /FT /Btn /T (radio) /V /Two /Kids [41 0 R 42 0 R] >>");
  // A single state that neither the value, /AS nor Off names.
  raw.object(46,
             "<< /Subtype /Widget /FT /Btn /T (single) /Rect [100 10 120 30] "
             "/AP << /N << /Only 56 0 R >> >> >>");
  const char* marks[] = {"check-yes", "check-off", "one-on", "one-off",
                         "two-on",    "two-off",   "only"};
  // The position in the list decides the object number, from 50 for "check-yes" to 56 for "only".
  // Changing the order of the marks would attach them to the wrong states.
  for (std::uint32_t i = 0; i < 7; ++i) black_box(raw, 50 + i, marks[i], 20, 20);

  const auto report = flat(raw.build(), true, false);
  // Four widgets but three fields: the two radio buttons count once, through their parent.
  EXPECT_EQ(report.fields_flattened, 3u);
  EXPECT_TRUE(report.skipped_fields.empty());
  using Drawn = std::map<std::string, std::string>;
  EXPECT_EQ(drawn(report.bytes, 1), (Drawn{{"QuilletFlat0", "check-yes"},
                                           {"QuilletFlat1", "one-off"},
                                           {"QuilletFlat2", "two-on"},
                                           {"QuilletFlat3", "only"}}));
  EXPECT_FALSE(has_annots(report.bytes, 1));
}

// A box that is off whose appearance holds only its on state shows nothing:
// flattening must not draw that one state and check the box.
TEST(Flatten, AnUncheckedBoxWithOnlyItsOnAppearanceLeavesNoInk) {
  RawPdf raw = testing::raw_pages(blank_pages({"/Annots [40 0 R 41 0 R 42 0 R]"}),
                                  "/AcroForm << /Fields [40 0 R 41 0 R] >>");
  // Unlike the single button in the test above, which has no /AS, this box says it is off. Its /D
  // dictionary does have an /Off state, which points to the black box, so a fallback to the
  // pressed appearance would leave ink and fail the test.
  raw.object(40,
             "<< /Subtype /Widget /FT /Btn /T (unchecked) /V /Off /AS /Off /Rect [20 20 60 60] "
             "/AP << /N << /Yes 50 0 R >> /D << /Yes 50 0 R /Off 50 0 R >> >> >>");
  raw.object(41,
             "<< /Subtype /Widget /FT /Btn /T (checked) /V /Yes /AS /Yes /Rect [120 20 160 60] "
             "/AP << /N << /Yes 50 0 R >> >> >>");
  // The same shape as a plain annotation, for the annotation pass.
  raw.object(42,
             "<< /Subtype /Square /AS /Off /Rect [20 120 60 160] /AP << /N << /Yes 50 0 R >> >> "
             ">>");
  black_box(raw, 50, "yes");
  const Bytes input = raw.build();
  // Makes sure that the fixture draws ink at all before flattening. Otherwise the checks for zero
  // ink below could pass on an appearance that never shows.
  ASSERT_GT(ink(input, 1, 120, 20, 160, 60), 900) << "poppler draws the fixture's box";

  const auto report = flat(input);
  testing::expect_valid_pdf(report.bytes, 1);
  // The unchecked box counts as flattened although nothing was drawn for it: showing nothing is
  // its correct look, so it is not a skipped field.
  EXPECT_EQ(report.fields_flattened, 2u);
  EXPECT_TRUE(report.skipped_fields.empty());
  EXPECT_EQ(report.annotations_flattened, 0u);
  // For a plain annotation the same shape counts as removed, since it left the page without a
  // drawing.
  EXPECT_EQ(report.annotations_removed, 1u);
  EXPECT_FALSE(has_annots(report.bytes, 1));
  EXPECT_EQ(ink(report.bytes, 1, 20, 20, 60, 60), 0);
  EXPECT_EQ(ink(report.bytes, 1, 20, 120, 60, 160), 0);
  EXPECT_GT(ink(report.bytes, 1, 120, 20, 160, 60), 900);
}

TEST(Flatten, AFieldThatCannotBeDrawnWhollyStays) {
  RawPdf raw = testing::raw_pages(blank_pages({"/Annots [41 0 R 42 0 R 44 0 R 45 0 R 48 0 R]"}),
                                  "/AcroForm << /Fields [40 0 R 43 0 R 46 0 R 48 0 R] >>");
  // Second widget without an appearance: nothing is drawn.
  raw.object(40, "<< /T (noap) /Kids [41 0 R 42 0 R] >>");
  // This widget could be drawn by itself. It must not be, because its sibling has no appearance,
  // so a field's widgets have to be checked before the first of them is drawn.
  raw.object(41, "<< /Subtype /Widget /Parent 40 0 R /Rect [10 10 30 30] /AP << /N 50 0 R >> >>");
  raw.object(42, "<< /Subtype /Widget /Parent 40 0 R /Rect [40 10 60 30] >>");
  // Second appearance without /BBox: the first stays drawn.
  raw.object(43, "<< /T (nobbox) /Kids [44 0 R 45 0 R] >>");
  raw.object(44, "<< /Subtype /Widget /Parent 43 0 R /Rect [10 50 30 70] /AP << /N 51 0 R >> >>");
  // The missing /BBox of object 52 shows only when this appearance is used, after its sibling 44
  // has been drawn. That is why "b" is on the page although the field is reported as skipped.
  raw.object(45, "<< /Subtype /Widget /Parent 43 0 R /Rect [40 50 60 70] /AP << /N 52 0 R >> >>");
  // A widget no page lists.
  raw.object(46, "<< /T (unlisted) /Kids [47 0 R] >>");
  // Its appearance is fine, but the page's /Annots does not list 47, so there is no page to draw
  // it on.
  raw.object(47, "<< /Subtype /Widget /Parent 46 0 R /Rect [10 90 30 110] /AP << /N 50 0 R >> >>");
  // A widget without a usable rectangle.
  raw.object(48, "<< /Subtype /Widget /T (norect) /Rect [0 0 (x) 1] /AP << /N 50 0 R >> >>");
  black_box(raw, 50, "a", 20, 20);
  black_box(raw, 51, "b", 20, 20);
  raw.stream(52, "/Mark (c)", "0 g 0 0 5 5 re f");

  const auto report = flat(raw.build(), true, false);
  testing::expect_valid_pdf(report.bytes, 1);
  // The names come in the order of /Fields, and none of these fields adds to the flattened count.
  EXPECT_EQ(report.skipped_fields, (Texts{"noap", "nobbox", "unlisted", "norect"}));
  EXPECT_EQ(report.fields_flattened, 0u);
  using Drawn = std::map<std::string, std::string>;
  EXPECT_EQ(drawn(report.bytes, 1), (Drawn{{"QuilletFlat0", "b"}}));
  EXPECT_EQ(annot_subtypes(report.bytes, 1),
            (Texts{"Widget", "Widget", "Widget", "Widget", "Widget"}));
  auto q = testing::open_pdf(report.bytes);
  // A skipped field stays whole: its entry in the form remains along with its widgets on the page.
  EXPECT_EQ(q->getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 4);
}

// A hidden widget would turn a value nobody sees into page content.
TEST(Flatten, HiddenWidgetsGoWithoutBeingDrawn) {
  RawPdf raw = testing::raw_pages(blank_pages({"/Annots [40 0 R 41 0 R 42 0 R]"}),
                                  "/AcroForm << /Fields [40 0 R 41 0 R 42 0 R] >>");
  // In PDF annotation flags, 2 means hidden and 32 means no view. Both widgets have a working
  // appearance, so nothing but the flag keeps their text off the page.
  raw.object(40,
             "<< /Subtype /Widget /FT /Tx /T (hidden) /V (HIDDENSECRET) /F 2 /Rect [10 10 170 30] "
             "/AP << /N 50 0 R >> >>");
  raw.object(41,
             "<< /Subtype /Widget /FT /Tx /T (noview) /V (NOVIEWSECRET) /F 32 /Rect [10 50 170 70] "
             "/AP << /N 51 0 R >> >>");
  raw.object(42,
             "<< /Subtype /Widget /FT /Tx /T (shown) /V (SHOWNVALUE) /F 4 /Rect [10 90 170 110] "
             "/AP << /N 52 0 R >> >>");
  text_box(raw, 50, "HIDDENSECRET");
  text_box(raw, 51, "NOVIEWSECRET");
  text_box(raw, 52, "SHOWNVALUE");

  const auto report = flat(raw.build(), true, false);
  testing::expect_valid_pdf(report.bytes, 1);
  // Hidden fields count as flattened, not as skipped, because they leave the page and there was
  // nothing visible to keep.
  EXPECT_EQ(report.fields_flattened, 3u);
  EXPECT_FALSE(has_annots(report.bytes, 1));
  const std::string text = testing::pdftotext(report.bytes).output;
  EXPECT_EQ(text.find("HIDDENSECRET"), std::string::npos) << text;
  EXPECT_EQ(text.find("NOVIEWSECRET"), std::string::npos) << text;
  EXPECT_NE(text.find("SHOWNVALUE"), std::string::npos) << text;
  // The hidden appearances must not be added as XObjects either: left in the page's resources,
  // their text would still be in the file.
  EXPECT_EQ(drawn(report.bytes, 1).size(), 1u);
}

TEST(Flatten, AnnotationPassDrawsRemovesAndCounts) {
  // Page 1 lists twelve entries. Two are drawn, four are removed and counted, the popup goes
  // uncounted, and five stay, which adds up to twelve. Adding an entry here means adjusting those
  // numbers.
  RawPdf raw = testing::raw_pages(
      blank_pages({"/Annots [40 0 R 41 0 R 42 0 R 43 0 R 44 0 R 45 0 R 46 0 R 47 0 R 48 0 R "
                   "<< /Subtype /Square /Rect [0 0 9 9] >> 99 0 R 7]",
                   "/Annots [44 0 R]"}));
  raw.object(40, "<< /Subtype /Text /F 2 /Rect [10 10 30 30] /AP << /N 50 0 R >> >>");
  raw.object(41, "<< /Subtype /Text /F 32 /Rect [40 10 60 30] /AP << /N 50 0 R >> >>");
  raw.object(42, "<< /Subtype /Text /F 4 /Rect [70 10 90 30] /AP << /N 50 0 R >> >>");
  // A popup leaves the page without being added to the removed count, which stands at 4 for the
  // other entries.
  raw.object(43, "<< /Subtype /Popup /Rect [0 0 100 100] >>");
  raw.object(44, "<< /Subtype /Link /Rect [100 100 120 120] >>");
  raw.object(45, "<< /Subtype /Ink /Rect [10 40 30 60] >>");        // no appearance
  raw.object(46, "<< /Rect [40 40 60 60] /AP << /N 50 0 R >> >>");  // no /Subtype
  raw.object(47, "<< /Subtype /Circle /Rect [70 40 90 60] /AP << /N 51 0 R >> >>");  // no BBox
  raw.object(48, "<< /Subtype /Widget /Rect [10 70 30 90] /AP << /N 50 0 R >> >>");
  black_box(raw, 50, "box", 20, 20);
  raw.stream(51, "", "0 g 0 0 5 5 re f");

  // With the form pass off, widget 48 stays although it has an appearance that could be drawn.
  const auto report = flat(raw.build(), false, true);
  testing::expect_valid_pdf(report.bytes, 2);
  EXPECT_EQ(report.annotations_flattened, 2u);  // the /F 4 note and the untyped one
  EXPECT_EQ(report.annotations_removed, 4u);    // two hidden, no appearance, no /BBox
  EXPECT_EQ(report.links_kept, 1u);             // one link, listed on two pages
  // The widget, the direct dictionary, the dangling reference and the number
  // stay; the link keeps its place on both pages.
  EXPECT_EQ(annot_subtypes(report.bytes, 1), (Texts{"Link", "Widget", "Square", "?", "?"}));
  EXPECT_EQ(annot_subtypes(report.bytes, 2), (Texts{"Link"}));
  // Drawn in /Annots order; the failed drawing used up its number.
  using Drawn = std::map<std::string, std::string>;
  EXPECT_EQ(drawn(report.bytes, 1), (Drawn{{"QuilletFlat0", "box"}, {"QuilletFlat1", "box"}}));
  EXPECT_EQ(ink(report.bytes, 1, 10, 10, 30, 30), 0);
  // A 20-point box keeps about 16 x 16 pixels after the inset in ink(), or 256, so the limit is
  // 200 here and not the 900 used for larger boxes.
  EXPECT_GT(ink(report.bytes, 1, 70, 10, 90, 30), 200);
}

TEST(Flatten, APageWhoseAnnotationsAllGoLosesAnnots) {
  // Here /Annots is a reference to an array object. The key must go from the page itself; emptying
  // the array behind it would not be enough.
  RawPdf raw = testing::raw_pages(blank_pages({"/Annots 40 0 R"}));
  raw.object(40, "[41 0 R]");
  raw.object(41, "<< /Subtype /Text /Rect [10 10 30 30] /AP << /N 50 0 R >> >>");
  black_box(raw, 50, "box", 20, 20);
  const auto report = flat(raw.build(), false, true);
  EXPECT_FALSE(has_annots(report.bytes, 1));
  EXPECT_EQ(report.annotations_flattened, 1u);
}

// Every page that lists an annotation or a widget draws it and loses it
// from its own /Annots, also when pages share one /Annots array.
TEST(Flatten, PagesSharingAnnotationsEachDrawThem) {
  {
    SCOPED_TRACE("a shared array with a note and a link");
    RawPdf raw = testing::raw_pages(blank_pages({"/Annots 40 0 R", "/Annots 40 0 R"}));
    // Both pages point to this one array. If handling page 1 emptied it in place, page 2 would
    // find nothing left to draw, so each page has to work from the original list.
    raw.object(40, "[41 0 R 42 0 R]");
    raw.object(41, "<< /Subtype /Text /Rect [20 20 60 60] /AP << /N 50 0 R >> >>");
    raw.object(42, "<< /Subtype /Link /Rect [120 120 160 160] >>");
    black_box(raw, 50, "note");
    const auto report = flat(raw.build());
    testing::expect_valid_pdf(report.bytes, 2);
    // The report counts annotation objects, not drawings: the note is drawn on two pages and
    // counts once, and so does the link.
    EXPECT_EQ(report.annotations_flattened, 1u);
    EXPECT_EQ(report.links_kept, 1u);
    for (int page : {1, 2}) {
      SCOPED_TRACE(page);
      EXPECT_GT(ink(report.bytes, page, 20, 20, 60, 60), 900);
      EXPECT_EQ(annot_subtypes(report.bytes, page), (Texts{"Link"}));
    }
  }
  {
    SCOPED_TRACE("a shared array whose items all go");
    RawPdf raw = testing::raw_pages(blank_pages({"/Annots 40 0 R", "/Annots 40 0 R", ""}));
    raw.object(40, "[41 0 R]");
    raw.object(41, "<< /Subtype /Text /Rect [20 20 60 60] /AP << /N 50 0 R >> >>");
    black_box(raw, 50, "note");
    const auto report = flat(raw.build());
    EXPECT_EQ(report.annotations_flattened, 1u);
    for (int page : {1, 2}) {
      EXPECT_FALSE(has_annots(report.bytes, page));
      EXPECT_GT(ink(report.bytes, page, 20, 20, 60, 60), 900);
    }
    // The third page lists no annotations and serves as a control: drawings for the shared array
    // must not reach it.
    EXPECT_EQ(ink(report.bytes, 3, 20, 20, 60, 60), 0);
  }
  {
    SCOPED_TRACE("a widget that two pages list, one of them twice");
    RawPdf raw =
        testing::raw_pages(blank_pages({"/Annots [40 0 R 41 0 R]", "/Annots [40 0 R 40 0 R]"}),
                           "/AcroForm << /Fields [40 0 R] >>");
    raw.object(40, "<< /Subtype /Widget /T (f) /Rect [20 20 60 60] /AP << /N 50 0 R >> >>");
    raw.object(41, "<< /Subtype /Link /Rect [120 120 160 160] >>");
    black_box(raw, 50, "widget");
    const auto report = flat(raw.build(), true, false);
    testing::expect_valid_pdf(report.bytes, 2);
    // Three listings on two pages still make one field.
    EXPECT_EQ(report.fields_flattened, 1u);
    EXPECT_EQ(annot_subtypes(report.bytes, 1), (Texts{"Link"}));
    EXPECT_FALSE(has_annots(report.bytes, 2));
    for (int page : {1, 2}) {
      EXPECT_GT(ink(report.bytes, page, 20, 20, 60, 60), 900);
      // Page 2 lists the widget twice but draws it once. A repeated entry must not stack a second
      // copy on the first.
      EXPECT_EQ(drawn(report.bytes, page).size(), 1u);
    }
  }
}

TEST(Flatten, NamesCountOnPastThoseOfAnEarlierFlatten) {
  // The page already draws QuilletFlat0 and QuilletFlat1 from an earlier
  // flatten; a new note must not take their names.
  RawPdf raw =
      testing::raw_pages({RawPage("q /QuilletFlat0 Do Q q /QuilletFlat1 Do Q",
                                  "/Annots [40 0 R] /Resources << /XObject << /QuilletFlat0 50 0 R "
                                  "/QuilletFlat1 51 0 R /QuilletFlat07 51 0 R >> >>",
                                  kPageBox),
                          RawPage("", "/Annots [41 0 R]", kPageBox)});
  // Both pages use appearance 52 for their notes, so the mark "new" can appear under two names,
  // one for each page.
  raw.object(40, "<< /Subtype /Square /Rect [20 20 60 60] /AP << /N 52 0 R >> >>");
  raw.object(41, "<< /Subtype /Square /Rect [20 20 60 60] /AP << /N 52 0 R >> >>");
  black_box(raw, 50, "old0");
  black_box(raw, 51, "old1");
  black_box(raw, 52, "new");
  const auto report = flat(raw.build());
  using Drawn = std::map<std::string, std::string>;
  // QuilletFlat07 is kept but does not move the counter to 8. The highest number taken into
  // account is 1, so the new drawing becomes QuilletFlat2.
  EXPECT_EQ(drawn(report.bytes, 1), (Drawn{{"QuilletFlat0", "old0"},
                                           {"QuilletFlat07", "old1"},
                                           {"QuilletFlat1", "old1"},
                                           {"QuilletFlat2", "new"}}));
  // The counter goes on across pages.
  EXPECT_EQ(drawn(report.bytes, 2), (Drawn{{"QuilletFlat3", "new"}}));

  // Flattening the output again keeps every earlier drawing.
  const auto again = flat(report.bytes);
  // The first run left no annotations on the page, so a second one has nothing to add, and the
  // names and their appearances must come out the same.
  EXPECT_EQ(drawn(again.bytes, 1), drawn(report.bytes, 1));
}

TEST(Flatten, FlattenedFieldsLeaveTheFieldTree) {
  {
    SCOPED_TRACE("form in the catalog; top-level and kid fields");
    RawPdf raw = testing::raw_pages(blank_pages({"/Annots [41 0 R 42 0 R]"}),
                                    "/AcroForm << /Fields [40 0 R 42 0 R 43 0 R] >>");
    raw.object(40, "<< /T (parent) /Kids [41 0 R] >>");
    raw.object(41,
               "<< /T (kid) /Parent 40 0 R /Subtype /Widget /Rect [0 0 20 20] "
               "/AP << /N 50 0 R >> >>");
    raw.object(42, "<< /T (top) /Subtype /Widget /Rect [30 0 50 20] /AP << /N 50 0 R >> >>");
    // The page does not list 43, so this field is skipped. It shows that removing its neighbours
    // leaves an unflattened entry in place.
    raw.object(43, "<< /T (unlisted) /Subtype /Widget /Rect [60 0 80 20] /AP << /N 50 0 R >> >>");
    black_box(raw, 50, "w", 20, 20);
    const auto report = flat(raw.build(), true, false);
    EXPECT_EQ(report.fields_flattened, 2u);
    EXPECT_EQ(report.skipped_fields, (Texts{"unlisted"}));
    auto q = testing::open_pdf(report.bytes);
    auto fields = q->getRoot().getKey("/AcroForm").getKey("/Fields");
    // Three entries become two: "top" goes from /Fields directly, while the kid goes from its
    // parent's /Kids. The parent stays even with no kids left.
    ASSERT_EQ(fields.getArrayNItems(), 2);
    auto parent = fields.getArrayItem(0);
    EXPECT_EQ(parent.getKey("/T").getUTF8Value(), "parent");
    ASSERT_TRUE(parent.getKey("/Kids").isArray());
    EXPECT_EQ(parent.getKey("/Kids").getArrayNItems(), 0);
    EXPECT_EQ(fields.getArrayItem(1).getKey("/T").getUTF8Value(), "unlisted");
  }
  {
    SCOPED_TRACE("/Fields behind a reference stays as it is");
    RawPdf raw = testing::raw_pages(blank_pages({"/Annots [41 0 R]"}), "/AcroForm 4 0 R");
    raw.object(4, "<< /Fields 40 0 R >>");
    raw.object(40, "[41 0 R]");
    raw.object(41, "<< /T (top) /Subtype /Widget /Rect [30 0 50 20] /AP << /N 50 0 R >> >>");
    black_box(raw, 50, "w", 20, 20);
    // The widget is drawn and leaves the page as usual; what differs here is just the form's list,
    // which keeps its one entry.
    const auto report = flat(raw.build(), true, false);
    EXPECT_EQ(report.fields_flattened, 1u);
    EXPECT_FALSE(has_annots(report.bytes, 1));
    auto q = testing::open_pdf(report.bytes);
    EXPECT_EQ(q->getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 1);
  }
}

// Hostile shapes end with the outcomes above, never a crash or a hang, and
// the input is never changed.
TEST(Flatten, MalformedInputIsTolerated) {
  // Each case fills in objects 40 to 42 on a fixed pair of pages. 40 is the form field and the
  // other two are plain annotations, so both passes meet the bad shapes.
  const std::vector<std::pair<const char*, std::function<void(RawPdf&)>>> cases = {
      {"/N is a number, a direct stream-less dictionary, a name",
       [](RawPdf& raw) {
         raw.object(40, "<< /Subtype /Widget /T (a) /Rect [0 0 9 9] /AP << /N 5 >> >>");
         raw.object(41, "<< /Subtype /Text /Rect [0 0 9 9] /AP << /N << /On 5 >> >> /AS /On >>");
         raw.object(42, "<< /Subtype /Text /Rect [0 0 9 9] /AP << /N /Name >> >>");
       }},
      {"/N refers to a number, a missing object and a dictionary",
       [](RawPdf& raw) {
         raw.object(40, "<< /Subtype /Widget /T (a) /Rect [0 0 9 9] /AP << /N 5 0 R >> >>");
         raw.object(41, "<< /Subtype /Text /Rect [0 0 9 9] /AP << /N 98 0 R >> >>");
         raw.object(42, "<< /Subtype /Text /Rect [0 0 9 9] /AP << /N 4 0 R >> >>");
         raw.object(4, "<< /Off 50 0 R >>");
         raw.object(5, "12");
       }},
      {"unusable /BBox and /Matrix",
       [](RawPdf& raw) {
         raw.object(40, "<< /Subtype /Widget /T (a) /Rect [0 0 9 9] /AP << /N 51 0 R >> >>");
         raw.object(41, "<< /Subtype /Text /Rect [0 0 9 9] /AP << /N 52 0 R >> >>");
         raw.object(42, "<< /Subtype /Text /Rect [0 0 9 9] /AP << /N 53 0 R >> >>");
         raw.stream(51, "/BBox [0 0 (x) 1]", "");
         // Each number fits a single-precision float, but applying the matrix to the box does not:
         // 10 x 1e38 + 1e38 is 1.1e39, above the limit of about 3.4e38.
         raw.stream(52, "/BBox [0 0 10 10] /Matrix [1e38 0 0 1e38 1e38 1e38]", "");
         // The transformed box has no width or height, so a scale computed from it would divide by
         // zero.
         raw.stream(53, "/BBox [0 0 0 0] /Matrix [0 0 0 0 0 0]", "");
       }},
      {"/Rect with infinite size and reversed corners",
       [](RawPdf& raw) {
         // Both corners fit a single-precision float while their distance, 6e38, does not, so
         // checking the corners alone would not catch it.
         raw.object(40, "<< /Subtype /Widget /T (a) /Rect [-3e38 0 3e38 9] /AP << /N 50 0 R >> >>");
         raw.object(41, "<< /Subtype /Text /Rect [9 9 0 0] /AP << /N 50 0 R >> >>");
         raw.object(42, "<< /Subtype /Text /Rect 4 0 R /AP << /N 50 0 R >> >>");
         // The rectangle is behind a reference and one of its numbers is too. Resolved, it reads
         // [1 1 3 8].
         raw.object(4, "[1 1 5 0 R 8]");
         raw.object(5, "3");
       }},
      {"a /Kids cycle through the widget and an annotation listed twice",
       [](RawPdf& raw) {
         // The widget names itself as its own kid, so a walk that follows /Kids needs to remember
         // where it has been.
         raw.object(40, "<< /Subtype /Widget /T (a) /Kids [40 0 R 41 0 R] /Rect [0 0 9 9] >>");
         raw.object(41, "<< /Subtype /Text /Parent 40 0 R /Rect [0 0 9 9] /AP << /N 50 0 R >> >>");
         raw.object(42, "<< /Subtype /Text /Rect [0 0 9 9] /AP << /N 50 0 R >> /Popup 42 0 R >>");
       }},
  };
  for (const auto& [name, add] : cases) {
    SCOPED_TRACE(name);
    // The skeleton adds repeats to every case: 42 twice on page 1 and again on page 2, 40 on both
    // pages, and 40 twice in /Fields.
    RawPdf raw = testing::raw_pages(
        blank_pages({"/Annots [40 0 R 41 0 R 42 0 R 42 0 R]", "/Annots [42 0 R 40 0 R]"}),
        "/AcroForm << /Fields [40 0 R 40 0 R] >>");
    black_box(raw, 50, "box", 9, 9);
    add(raw);
    const Bytes input = raw.build();
    const Bytes copy = input;
    // Tries each pass alone and then both together. Neither pass is not tried, because that is
    // refused as an invalid argument.
    for (auto [forms, annots] : {std::pair{true, false}, {false, true}, {true, true}}) {
      auto out = flatten::flatten(input, forms, annots);
      ASSERT_TRUE(out) << error::fmt(out.error());
      // The bad entries may be dropped or left in place, but the output has to remain a valid PDF
      // with both pages.
      testing::expect_valid_pdf(out->bytes, 2);
    }
    ASSERT_TRUE(flatten::scan_flatten(input));
    EXPECT_EQ(input, copy);
  }
}

}  // namespace
}  // namespace zv
