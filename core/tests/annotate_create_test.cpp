// Creating markup, note, ink and free-text annotations through the batch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <thread>

#include "annotate_support.h"
#include "zvcore/annotate.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using annotate::AddFreeText;
using annotate::AddInk;
using annotate::AddMarkup;
using annotate::AddNote;
using annotate::AnnotEdit;
using annotate::Colour;
using annotate::ViewRect;
using annotate_test::appearance_text;
using annotate_test::batch;
using annotate_test::numbers;
using annotate_test::Output;
using annotate_test::refused;
using testing::RawPage;

// Sends requests for new annotations through the edit batch and checks either the error that comes
// back or the dictionaries and appearance streams of the resulting PDF. Requests use view space,
// with the origin at the top left and y running down, while expected numbers are in user space, so
// on an upright page a view y becomes 792 - y. Refusals go through refused(); the other tests wrap
// the batch's bytes in Output and read annotations back by 1-based page number. Appearance text is
// compared literally, so changed number formatting or operator order also fails here.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One 612 x 792 page per rotation given.
Bytes pages(std::vector<long long> rotations = {0}) {
  // The position in the list sets the page number: pages({0, 90}) makes page 1 upright and page 2
  // turned by a quarter.
  std::vector<RawPage> list;
  for (long long r : rotations) list.emplace_back("", "/Rotate " + std::to_string(r));
  return testing::raw_pages(list).build();
}

// Kind 0 gives a highlight, 1 an underline and 2 a strikeout, and 3 is already out of range. The
// fixed blue shows up as "0 0 1" in the appearance streams expected below.
AddMarkup markup(std::vector<ViewRect> rects, std::uint8_t kind = 0, std::uint32_t page = 1) {
  return AddMarkup{std::move(rects), page, Colour{0, 0, 1}, kind};
}

// Each row spoils one aspect of a request that would otherwise pass, so the message tells which
// check fired. The second half pins the limit on markup lines from both sides.
TEST(CreateAnnotation, RequestChecks) {
  const Bytes pdf = pages();
  // Two finite points are enough for a drawable stroke, so the rows using this line fail for their
  // page, colour or width and not for a lack of strokes.
  const std::vector<annotate::Stroke> line = {{{10, 10}, {20, 20}}};
  struct Case {
    const char* name;
    AnnotEdit edit;
    const char* message;
  } cases[] = {
      {"page past the end", AddNote{"", 2, 0, 0, {}},
       "la página 2 no existe (el documento tiene 1)"},
      {"page zero", AddInk{line, 0, 1, {}}, "la página 0 no existe (el documento tiene 1)"},
      {"markup colour", AddMarkup{{{0, 0, 10, 10}}, 1, {kNaN, 0, 0}, 0}, "color no válido"},
      {"no usable line", markup({{0, 0, 0.5f, 10}, {0, 0, 10, 0.4f}, {0, 0, kInf, 10}}),
       "el marcado necesita al menos una línea"},
      {"no finite corner", markup({{kNaN, 0, 10, 10}, {0, -kInf, 10, 10}}),
       "el marcado necesita al menos una línea"},
      {"markup kind", markup({{0, 0, 10, 10}}, 3), "tipo de marcado no válido"},
      {"note colour", AddNote{"", 1, 0, 0, {0, kInf, 0}}, "color no válido"},
      {"note position", AddNote{"", 1, kNaN, 0, {}}, "nota no válida"},
      {"note text", AddNote{std::string(100001, 'a'), 1, 0, 0, {}}, "nota no válida"},
      {"ink colour", AddInk{line, 1, 1, {0, 0, kNaN}}, "color no válido"},
      {"ink width zero", AddInk{line, 1, 0, {}}, "dibujo no válido"},
      {"ink width above 50", AddInk{line, 1, 50.01f, {}}, "dibujo no válido"},
      {"ink width NaN", AddInk{line, 1, kNaN, {}}, "dibujo no válido"},
      {"ink points", AddInk{{annotate::Stroke(100001, {1, 1})}, 1, 1, {}}, "dibujo no válido"},
      {"ink strokes", AddInk{{{{1, 1}, {kNaN, 2}}, {{kInf, 0}}, {}}, 1, 1, {}},
       "el dibujo necesita al menos un trazo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CoreError e = refused(pdf, {c.edit});
    EXPECT_EQ(e.kind, CoreErrorKind::InvalidArgument);
    EXPECT_EQ(e.message, c.message);
  }
  // These rectangles are large enough to count, so the list is one over the limit of 10000 and the
  // message reports the number found.
  std::vector<ViewRect> many(10001, ViewRect{10, 10, 20, 10});
  EXPECT_EQ(refused(pdf, {markup(many)}),
            CoreError::invalid_argument("demasiadas líneas en el marcado (10001)"));
  many.pop_back();
  many.push_back({0, 0, 0.1f, 0.1f});  // dropped before counting
  Output out(batch(pdf, {markup(many)}));
  // The list again has 10001 entries, but only 10000 are usable. Each contributes four corners of
  // two numbers, hence 80000.
  EXPECT_EQ(out.last(1).getKey("/QuadPoints").getArrayNItems(), 80000);
}

// Covers the three markup kinds on an upright page and the corner order on a turned one. The
// second rectangle of the first request is only 0.2 wide and is dropped, so that highlight has two
// quads instead of three.
TEST(CreateAnnotation, HighlightAndLines) {
  const Bytes pdf = pages({0, 90});
  Output out(batch(pdf, {
                            markup({{100, 100, 50, 10}, {0, 0, 0.2f, 5}, {100, 120, 30, 10}}, 0),
                            markup({{100, 100, 50, 7}}, 1),
                            markup({{100, 100, 50, 28}}, 2),
                            markup({{100, 100, 50, 28}}, 1),
                            markup({{100, 100, 50, 10}}, 0, 2),
                        }));
  auto annots = out.annots(1);
  // The fifth request went to page 2, so page 1 holds four annotations, in the order they were
  // requested.
  ASSERT_EQ(annots.size(), 4u);

  auto highlight = annots[0];
  EXPECT_EQ(highlight.getKey("/Subtype").getName(), "/Highlight");
  // In the PDF flag bits, 4 is Print alone.
  EXPECT_EQ(highlight.getKey("/F").getIntValue(), 4);
  // Corners run top left, top right, bottom left, bottom right. For the first rectangle, view y
  // 100 and 110 become 692 and 682; for the second, 120 and 130 become 672 and 662.
  EXPECT_EQ(numbers(highlight.getKey("/QuadPoints")),
            (std::vector<float>{100, 692, 150, 692, 100, 682, 150, 682, 100, 672, 130, 672, 100,
                                662, 130, 662}));
  // The rectangle is the union of both quads: the wider first line sets the right edge at 150 and
  // the second line sets the bottom at 662.
  EXPECT_EQ(numbers(highlight.getKey("/Rect")), (std::vector<float>{100, 662, 150, 692}));
  EXPECT_EQ(numbers(highlight.getKey("/C")), (std::vector<float>{0, 0, 1}));
  auto ap = highlight.getKey("/AP").getKey("/N");
  EXPECT_EQ(numbers(ap.getDict().getKey("/BBox")), (std::vector<float>{100, 662, 150, 692}));
  // /BBox equals /Rect, so the stream can draw in the page's own coordinates without a matrix.
  EXPECT_FALSE(ap.getDict().hasKey("/Matrix"));
  auto gs = ap.getDict().getKey("/Resources").getKey("/ExtGState").getKey("/GS0");
  // Multiply blending lets the text under the highlight show through instead of being painted
  // over.
  EXPECT_EQ(gs.getKey("/BM").getName(), "/Multiply");
  // The path goes round the corners, with bottom right before bottom left, unlike /QuadPoints.
  // Drawing in the quad order would make the outline cross itself.
  EXPECT_EQ(appearance_text(highlight),
            "q\n/GS0 gs\n0 0 1 rg\n100 692 m\n150 692 l\n150 682 l\n100 682 l\nh\nf\n"
            "100 672 m\n130 672 l\n130 662 l\n100 662 l\nh\nf\nQ");

  // Underline 7 high: thickness 0.5, 0.75 above the view bottom (y 107).
  EXPECT_EQ(appearance_text(annots[1]), "q\n0 0 1 RG\n0.5 w\n100 685.75 m\n150 685.75 l\nS\nQ");
  // Only the highlight needs a graphics state for blending; a line is stroked without any
  // resource.
  EXPECT_EQ(annots[1].getKey("/AP").getKey("/N").getKey("/Resources").getKeys().size(), 0u);
  // The quad spans 100 to 150 and 685 to 692. The rectangle reaches 0.5 further at both ends,
  // which equals the line's thickness, while the line's height already lies inside the quad.
  EXPECT_EQ(numbers(annots[1].getKey("/Rect")), (std::vector<float>{99.5f, 685, 150.5f, 692}));
  // Strikeout 28 high: thickness 2 at 0.55 of the height (view y 115.4).
  EXPECT_EQ(annots[2].getKey("/Subtype").getName(), "/StrikeOut");
  // The result is about 676.6. Formatting it with doc::format_real from float arithmetic keeps the
  // comparison from depending on how 0.55f rounds.
  const std::string strike_y = doc::format_real(792 - (100 + 0.55f * 28));
  EXPECT_NE(
      appearance_text(annots[2]).find("2 w\n100 " + strike_y + " m\n150 " + strike_y + " l\n"),
      std::string::npos)
      << appearance_text(annots[2]);
  // Underline 28 high: thickness 2, 3 above the bottom (view y 125).
  EXPECT_NE(appearance_text(annots[3]).find("2 w\n100 667 m\n150 667 l\n"), std::string::npos);

  // At /Rotate 90 the quad starts at the view top-left corner: the first two
  // points share their x.
  const auto quads = numbers(out.last(2).getKey("/QuadPoints"));
  ASSERT_EQ(quads.size(), 8u);
  // A quarter turn maps view (x, y) to user (y, x) here, so the top right corner at view (150,
  // 100) lands at (100, 150): same x as the first point, different y.
  EXPECT_EQ(quads[0], quads[2]);
  EXPECT_NE(quads[1], quads[3]);
  EXPECT_EQ(quads[0], 100);  // bx0 + view y
  EXPECT_EQ(quads[1], 100);  // by0 + view x
}

// Places the same note on pages turned by each quarter, then adds a second note to page 1 for the
// text encoding. The loop therefore takes front() as its own note, and the last check takes
// back().
TEST(CreateAnnotation, NotesOnEveryRotation) {
  const Bytes pdf = pages({0, 90, 180, 270});
  std::vector<AnnotEdit> edits;
  for (std::uint32_t p = 1; p <= 4; ++p) {
    const AddNote note{"", p, 40, 60, {1, 0.5f, 2}};
    edits.emplace_back(note);
  }
  edits.emplace_back(AddNote{"caf\xC3\xA9", 1, 0, 0, {}});
  Output out(batch(pdf, edits));
  for (int p = 1; p <= 4; ++p) {
    SCOPED_TRACE(p);
    auto note = out.annots(p).front();
    EXPECT_EQ(note.getKey("/Subtype").getName(), "/Text");
    // 20 is Print (4) plus NoRotate (16), which keeps the icon upright when the page is turned.
    EXPECT_EQ(note.getKey("/F").getIntValue(), 20);
    EXPECT_EQ(note.getKey("/Name").getName(), "/Comment");
    const auto r = numbers(note.getKey("/Rect"));
    EXPECT_EQ(r[2] - r[0], 24);
    EXPECT_EQ(r[3] - r[1], 24);
    // The requested blue of 2 is finite, so it is accepted and clamped to 1.
    EXPECT_EQ(numbers(note.getKey("/C")), (std::vector<float>{1, 0.5f, 1}));
    EXPECT_EQ(note.getKey("/Contents").getStringValue(), "");
    EXPECT_FALSE(note.hasKey("/Popup"));
    EXPECT_FALSE(note.hasKey("/T"));
    const std::string ap = appearance_text(note);
    // The outline is the fill colour times 0.55, as 0.5 gives 0.275. Only the start is compared,
    // because the coordinates that follow differ from page to page.
    EXPECT_TRUE(ap.starts_with("q\n1 0.5 1 rg\n0.55 0.275 1 RG\n1 w\n")) << ap;
  }
  const auto r = numbers(out.annots(1).front().getKey("/Rect"));
  // View y 60 is the icon's top edge, 792 - 60 = 732, and the bottom lies 24 lower at 708.
  EXPECT_EQ(r, (std::vector<float>{40, 708, 64, 732}));
  // The icon is drawn from fractions of its 24-point box: the bubble is inset 1.5 and is 21 wide
  // and 0.7 x 24 = 16.8 high, and the text lines start 0.22 x 24 = 5.28 from the left, at 45.28.
  EXPECT_EQ(
      appearance_text(out.annots(1).front()),
      "q\n1 0.5 1 rg\n0.55 0.275 1 RG\n1 w\n41.5 714 21 16.8 re\nB\n47.2 714 m\n47.2 709.5 l\n"
      "52 714 l\nB\n45.28 726 m\n58.72 726 l\n45.28 722.4 m\n58.72 722.4 l\n45.28 718.8 m\n"
      "58.72 718.8 l\nS\nQ");
  // Text outside ASCII is stored as big-endian UTF-16 behind a byte order mark: two bytes plus
  // four characters of two bytes each. The explicit length of 10 is needed because the literal
  // contains zero bytes.
  EXPECT_EQ(out.annots(1).back().getKey("/Contents").getStringValue(),
            std::string("\xFE\xFF\0c\0a\0f\0\xE9", 10));
}

// Non-finite points are removed first and strokes left with fewer than two points are dropped
// afterwards. So the first stroke keeps two of its three points, and the lone one disappears.
// Width 50 is the largest accepted.
TEST(CreateAnnotation, InkStrokes) {
  const Bytes pdf = pages();
  const annotate::Stroke first = {{10, 20}, {kNaN, 5}, {30, 40}};
  const annotate::Stroke lone = {{kInf, 1}, {50, 50}};
  const annotate::Stroke last = {{100, 100}, {110, 90}, {120, 100}};
  Output out(batch(pdf, {AddInk{{first, lone, last}, 1, 50, {0, 0.5f, 0}}}));
  auto ink = out.last(1);
  EXPECT_EQ(ink.getKey("/Subtype").getName(), "/Ink");
  EXPECT_EQ(ink.getKey("/F").getIntValue(), 4);
  const auto list = ink.getKey("/InkList").getArrayAsVector();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(numbers(list[0]), (std::vector<float>{10, 772, 30, 752}));
  EXPECT_EQ(numbers(list[1]), (std::vector<float>{100, 692, 110, 702, 120, 692}));
  // The kept points span x 10 to 120 and y 692 to 772, and are grown by the full width of 50 on
  // each side. The result is not clipped to the page: -40 and 822 lie outside it.
  EXPECT_EQ(numbers(ink.getKey("/Rect")), (std::vector<float>{-40, 642, 170, 822}));
  EXPECT_EQ(ink.getKey("/BS").getKey("/W").getNumericValue(), 50);
  EXPECT_EQ(appearance_text(ink),
            "q\n0 0.5 0 RG\n50 w\n1 J\n1 j\n10 772 m\n30 752 l\nS\n100 692 m\n110 702 l\n"
            "120 692 l\nS\nQ");
}

TEST(CreateAnnotation, CommonHeadAndUniqueNames) {
  Output out(batch(pages(), {AddNote{"a", 1, 0, 0, {}}, AddNote{"b", 1, 30, 0, {}}}));
  auto annots = out.annots(1);
  ASSERT_EQ(annots.size(), 2u);
  // The captured group is the trailing counter. It is compared as a number, since as text "10"
  // would sort before "9".
  const std::regex name("zv-[0-9a-f]+-([0-9]+)");
  std::vector<unsigned long long> counters;
  for (auto& a : annots) {
    EXPECT_EQ(a.getKey("/Type").getName(), "/Annot");
    EXPECT_EQ(a.getKey("/P").getObjGen(), out.pdf->pages[0].getObjGen());
    EXPECT_TRUE(a.getKey("/M").getStringValue().starts_with("D:20"));
    // "D:", fourteen digits and "Z" make 17 characters.
    EXPECT_EQ(a.getKey("/CreationDate").getStringValue().size(), 17u);
    std::smatch m;
    const std::string nm = a.getKey("/NM").getStringValue();
    ASSERT_TRUE(std::regex_match(nm, m, name)) << nm;
    counters.push_back(std::stoull(m[1]));
  }
  // Only the order is checked; the counters need not be consecutive.
  EXPECT_GT(counters[1], counters[0]);
}

TEST(CreateAnnotation, NamesStayUniqueAcrossThreads) {
  const Bytes pdf = pages();
  const std::vector<AnnotEdit> notes(40, AddNote{"n", 1, 0, 0, {}});
  std::vector<Bytes> outputs(4);
  std::vector<std::thread> threads;
  // Each thread writes to its own element of a vector sized beforehand and only reads the shared
  // input, so no lock is needed. The outputs are read after all the joins.
  for (auto& out : outputs) threads.emplace_back([&] { out = batch(pdf, notes); });
  for (auto& t : threads) t.join();
  std::set<std::string> names;
  for (const auto& bytes : outputs) {
    Output out(bytes);
    for (auto& a : out.annots(1)) names.insert(a.getKey("/NM").getStringValue());
  }
  // Four batches of 40 notes; one repeated name would make the set smaller than 160.
  EXPECT_EQ(names.size(), 160u);
}

// The four pages have no /Annots, a reference to an array, a plain number and a reference to a
// string. The array is extended and keeps its old entry, while the values that are not arrays are
// replaced, so the other pages end with just the new note.
TEST(CreateAnnotation, PlacingOnThePage) {
  auto raw = testing::raw_pages({RawPage(), RawPage("", "/Annots 4 0 R"), RawPage("", "/Annots 7"),
                                 RawPage("", "/Annots 5 0 R")});
  raw.object(4, "[6 0 R]");
  raw.object(5, "(not an array)");
  raw.object(6, "<< /Subtype /Square /Rect [0 0 1 1] >>");
  const Bytes pdf = raw.build();
  std::vector<AnnotEdit> edits(4, AddNote{});
  for (std::uint32_t p = 1; p <= 4; ++p) std::get<AddNote>(edits[p - 1]).page = p;
  const Bytes out_bytes = batch(pdf, edits);
  Output out(out_bytes);
  EXPECT_EQ(out.annots(1).size(), 1u);
  EXPECT_EQ(out.annots(2).size(), 2u);
  EXPECT_EQ(out.annots(3).size(), 1u);
  EXPECT_EQ(out.annots(4).size(), 1u);
  EXPECT_FALSE(out.pdf->pages[0].getKey("/Annots").isIndirect());
  EXPECT_TRUE(out.pdf->pages[1].getKey("/Annots").isIndirect());
  // The page whose /Annots names an array is not rewritten; the array is.
  const std::string update(out_bytes.begin() + static_cast<std::ptrdiff_t>(pdf.size()),
                           out_bytes.end());
  // The leading line break anchors the number: without it, a search for "4 0 obj" would also match
  // "14 0 obj".
  EXPECT_EQ(update.find("\n12 0 obj"), std::string::npos);
  EXPECT_NE(update.find("\n4 0 obj"), std::string::npos);
  EXPECT_NE(update.find("\n10 0 obj"), std::string::npos);
}

// Sizes from 4 to 144 and texts up to 100000 characters are accepted, ends included; the rows step
// just past them. The blank row ends with an ideographic space, so blankness goes beyond ASCII
// whitespace.
TEST(FreeText, RequestChecks) {
  const Bytes pdf = pages();
  struct Case {
    const char* name;
    // The initialisers give text, page, view x, view y, size and colour, in that order.
    AddFreeText edit;
    const char* message;
  } cases[] = {
      {"colour", {"a", 1, 0, 0, 12, {kNaN, 0, 0}}, "color no válido"},
      {"blank", {" \t\n\r\n\xE3\x80\x80", 1, 0, 0, 12, {}}, "el texto libre no puede estar vacío"},
      {"long", {std::string(100001, 'a'), 1, 0, 0, 12, {}}, "texto demasiado largo"},
      {"small", {"a", 1, 0, 0, 3.9f, {}}, "tamaño o posición no válidos"},
      {"large", {"a", 1, 0, 0, 144.1f, {}}, "tamaño o posición no válidos"},
      {"position", {"a", 1, 0, kInf, 12, {}}, "tamaño o posición no válidos"},
      {"size NaN", {"a", 1, 0, 0, kNaN, {}}, "tamaño o posición no válidos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refused(pdf, {c.edit}), CoreError::invalid_argument(c.message));
  }
  Output out(batch(pdf, {AddFreeText{"  a  ", 1, 0, 0, 4, {}}, AddFreeText{"b", 1, 0, 0, 144, {}},
                         AddFreeText{std::string(100000, 'x'), 1, 0, 0, 4, {}}}));
  // The surrounding blanks are stored as given; they matter only when the whole text is blank.
  EXPECT_EQ(out.annots(1).front().getKey("/Contents").getStringValue(), "  a  ");
  EXPECT_EQ(out.annots(1).size(), 3u);
}

// The box height is the number of lines times size times 1.25, plus 4. "a\n\nb" has three lines
// and gives 41.5, the final line break of "a\n" opens no further line and gives 16.5, and "\r\n"
// counts as one break and gives 29.
TEST(FreeText, BoxLinesAndDictionary) {
  const Bytes pdf = pages();
  const Colour colour{1.5f, 0, 0.25f};
  Output out(batch(
      pdf,
      {AddFreeText{"a\n\nb", 1, 100, 50, 10, colour}, AddFreeText{"a\n", 1, 100, 50, 10, colour},
       AddFreeText{"a\r\nb", 1, 100, 50, 10, colour}, AddFreeText{"i", 1, 100, 50, 20, colour}}));
  auto annots = out.annots(1);
  ASSERT_EQ(annots.size(), 4u);
  const auto height = [](QPDFObjectHandle a) {
    const auto r = numbers(a.getKey("/Rect"));
    return r[3] - r[1];
  };
  EXPECT_EQ(height(annots[0]), 3 * 10 * 1.25f + 4);
  EXPECT_EQ(height(annots[1]), 10 * 1.25f + 4);
  EXPECT_EQ(height(annots[2]), 2 * 10 * 1.25f + 4);
  const auto narrow = numbers(annots[3].getKey("/Rect"));
  EXPECT_EQ(narrow[2] - narrow[0], 20);  // a letter narrower than size - 4
  EXPECT_EQ(narrow[3], 792 - 50);        // the top edge at the view y

  auto a = annots[0];
  EXPECT_EQ(a.getKey("/Subtype").getName(), "/FreeText");
  EXPECT_EQ(a.getKey("/F").getIntValue(), 4);
  EXPECT_EQ(a.getKey("/C").getArrayNItems(), 0);
  // The red of 1.5 is written unclamped here, unlike the /C of a note.
  EXPECT_EQ(a.getKey("/DA").getStringValue(), "/Helv 10 Tf 1.5 0 0.25 rg");
  EXPECT_EQ(a.getKey("/Rotate").getIntValue(), 0);
  EXPECT_EQ(a.getKey("/BS").getKey("/W").getIntValue(), 0);
  EXPECT_EQ(a.getKey("/Contents").getStringValue(), "a\n\nb");
  // Lines go down 12.5 points apart, the first 11.5 below the top, 2 right.
  const std::string ap = appearance_text(a);
  // The top edge is 792 - 50 = 742, so the first line sits at 730.5. The third is two steps of
  // 12.5 lower, at 705.5, because the blank line between keeps its height.
  EXPECT_NE(ap.find("1 0 0 1 102 730.5 cm"), std::string::npos) << ap;
  EXPECT_NE(ap.find("1 0 0 1 102 705.5 cm"), std::string::npos) << ap;
  EXPECT_NE(ap.find("1.5 0 0.25 rg"), std::string::npos);
  EXPECT_NE(ap.find("/ZvAnnot0 10 Tf"), std::string::npos);
  // Every free text of the batch uses one font object under one name.
  auto font = a.getKey("/AP").getKey("/N").getKey("/Resources").getKey("/Font").getKey("/ZvAnnot0");
  for (auto& other : annots) {
    auto f = other.getKey("/AP").getKey("/N").getKey("/Resources").getKey("/Font");
    // Comparing object identities, and not just names, shows that the font is shared and not
    // copied.
    EXPECT_EQ(f.getKey("/ZvAnnot0").getObjGen(), font.getObjGen());
  }
}

// View (100, 50) becomes user (50, 100) on this page, and the single line's height of 16.5 is
// measured along user x.
TEST(FreeText, TurnsWithARotatedPage) {
  Output out(batch(pages({90}), {AddFreeText{"ab", 1, 100, 50, 10, {}}}));
  auto a = out.last(1);
  EXPECT_EQ(a.getKey("/Rotate").getIntValue(), 90);
  const auto r = numbers(a.getKey("/Rect"));
  // View x runs along user-space y: the box's width is its /Rect height.
  EXPECT_EQ(r[0], 50);
  EXPECT_EQ(r[1], 100);
  EXPECT_EQ(r[2] - r[0], 10 * 1.25f + 4);
  const std::string ap = appearance_text(a);
  // A quarter turn is exact.
  EXPECT_NE(ap.find("\n0 1 -1 0 0 0 cm\n"), std::string::npos) << ap;
}

}  // namespace
}  // namespace zv
