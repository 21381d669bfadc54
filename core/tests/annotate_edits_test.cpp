// The annotation edit batch: moves, text changes, deletions, the batch's
// all-or-nothing rule and what independent tools see in its output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>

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
using annotate::Delete;
using annotate::Move;
using annotate::SetText;
using annotate_test::batch;
using annotate_test::listed;
using annotate_test::listed_on;
using annotate_test::listed_widths;
using annotate_test::numbers;
using annotate_test::Output;
using annotate_test::refused;
using annotate_test::starts_with_input;
using testing::RawPage;

// Applies batches of edits to small hand-built PDFs and checks that a batch either takes effect as
// a whole or returns one error. Moves, deletions and text changes name their target by 0-based
// index and 1-based page, and the expected results show how those indices behave when the same
// batch also adds or removes entries. Output is read back in three ways: as raw objects by number,
// through the annotation listing in view coordinates, and with outside PDF tools or a rendering.
// Successful batches append to the input, so original object numbers stay valid for the checks.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Page 1 (object 10, 612 x 792, the rotation given) holds, by index:
// 0 highlight, 1 ink, 2 note, 3 free text with a popup, 4 link, 5 popup,
// 6 widget, 7 locked highlight, 8 highlight with an indirect /Rect.
// Page 2 (object 12) holds one square.
Bytes annotated(long long rotation = 0) {
  // Numbers 10 and 12 belong to the pages, which is why the annotation objects jump from 9 to 14.
  // The order in /Annots sets the indices the edits use, so inserting an entry would shift the
  // targets of the tests below.
  auto raw = testing::raw_pages(
      {RawPage("", "/Rotate " + std::to_string(rotation) +
                       " /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 14 0 R 15 0 R 16 0 R]"),
       RawPage("", "/Annots [18 0 R]")});
  // The old /M date serves as a marker: a test that finds a different value knows that the edit
  // dated the annotation.
  raw.object(4,
             "<< /Type /Annot /Subtype /Highlight /Rect [100 100 200 120] /M (D:20000101000000Z) "
             "/QuadPoints [100 120 200 120 100 100 200 100] >>");
  raw.object(5,
             "<< /Type /Annot /Subtype /Ink /Rect [0 0 50 50] /InkList [[10 10 20 20] [30 30]] >>");
  raw.object(6,
             "<< /Type /Annot /Subtype /Text /Rect [300 300 324 324] /Contents (old) "
             "/M (D:20000101000000Z) /Name /Comment >>");
  // /NM, /CreationDate and /Popup are there to show that a text change leaves them alone; the
  // 9-point red /DA shows that the style is kept.
  raw.object(7,
             "<< /Type /Annot /Subtype /FreeText /Rect [100 400 200 430] /Contents (old) "
             "/DA (/Helv 9 Tf 1 0 0 rg) /NM (keep-me) /CreationDate (D:20200101000000Z) "
             "/Popup 9 0 R /F 4 >>");
  raw.object(8, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
  raw.object(9, "<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] /Parent 7 0 R >>");
  raw.object(14, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 10 10] >>");
  // Flag 128 is Locked, so this highlight is refused although its subtype can otherwise be edited.
  raw.object(15, "<< /Type /Annot /Subtype /Highlight /F 128 /Rect [0 0 10 10] >>");
  // /Rect is a reference while the quads are held directly, so a move can treat the two
  // differently.
  raw.object(16,
             "<< /Type /Annot /Subtype /Highlight /Rect 17 0 R /QuadPoints [1 2 3 4 1 0 3 0] >>");
  raw.object(17, "[1 0 3 2]");
  raw.object(18, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>");
  return raw.build();
}

// Object number -> dictionary of page 1's annotations in the output.
QPDFObjectHandle object(const Output& out, int number) {
  return out.pdf->getObject(number, 0);
}

// The view offset (10, 5) means right and down. Upright, y flips and gives (10, -5); at 90 degrees
// the axes swap and give (5, 10); the other two turns are the negatives of these.
TEST(EditBatch, MoveShiftsRectQuadsAndInk) {
  struct Case {
    long long rotation;
    float dx, dy;  // the PDF offset of the view offset (10, 5)
  } cases[] = {{0, 10, -5}, {90, 5, 10}, {180, -10, 5}, {270, -5, -10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    const Bytes pdf = annotated(c.rotation);
    // Index 8 is object 16, the highlight whose /Rect is the separate object 17.
    const Bytes out_bytes = batch(pdf, {Move{0, 1, 10, 5}, Move{1, 1, 10, 5}, Move{8, 1, 10, 5}});
    // The edit is an incremental update: the input's bytes stay at the start unchanged.
    EXPECT_TRUE(starts_with_input(out_bytes, pdf));
    Output out(out_bytes);
    auto highlight = object(out, 4);
    EXPECT_EQ(numbers(highlight.getKey("/Rect")),
              (std::vector<float>{100 + c.dx, 100 + c.dy, 200 + c.dx, 120 + c.dy}));
    EXPECT_EQ(numbers(highlight.getKey("/QuadPoints")),
              (std::vector<float>{100 + c.dx, 120 + c.dy, 200 + c.dx, 120 + c.dy, 100 + c.dx,
                                  100 + c.dy, 200 + c.dx, 100 + c.dy}));
    EXPECT_NE(highlight.getKey("/M").getStringValue(), "D:20000101000000Z");
    auto ink = object(out, 5).getKey("/InkList").getArrayAsVector();
    EXPECT_EQ(numbers(ink[0]), (std::vector<float>{10 + c.dx, 10 + c.dy, 20 + c.dx, 20 + c.dy}));
    EXPECT_EQ(numbers(ink[1]), (std::vector<float>{30 + c.dx, 30 + c.dy}));
    // An indirect /Rect stays; the quads held directly move.
    EXPECT_EQ(numbers(object(out, 17)), (std::vector<float>{1, 0, 3, 2}));
    EXPECT_EQ(numbers(object(out, 16).getKey("/QuadPoints"))[0], 1 + c.dx);
    // The appearance is not rewritten.
    EXPECT_EQ(testing::qpdf_check(out_bytes).status, 0);
  }
  // A move by nothing still dates the annotation.
  Output still(batch(annotated(), {Move{0, 1, 0, 0}}));
  EXPECT_EQ(numbers(object(still, 4).getKey("/Rect")), (std::vector<float>{100, 100, 200, 120}));
  EXPECT_NE(object(still, 4).getKey("/M").getStringValue(), "D:20000101000000Z");
}

// Even positions take the x offset and odd ones the y offset, and a nested array starts counting
// again. Items that are not numbers stay but hold their position: in [3 4 (x) 5] the 5 is at
// position 3 and becomes 6, where counting only numbers would have made it 15.
TEST(EditBatch, ShiftTurnsNumbersIntoReals) {
  auto array = QPDFObjectHandle::parse("[1 2.5 [3 4 (x) 5] /N 5 null]");
  ASSERT_TRUE(annotate::shift_coordinates(array, 10, 1));
  EXPECT_EQ(array.unparse(), "[ 11 3.5 [ 13 5 (x) 6 ] /N 15 null ]");
  // Whole results print without a decimal point, so the text above cannot show the type; these
  // checks do.
  for (int i : {0, 1, 4}) EXPECT_TRUE(array.getArrayItem(i).isReal()) << i;
  EXPECT_TRUE(array.getArrayItem(2).getArrayItem(0).isReal());
  // 3e38 fits in single precision, whose largest value is about 3.4e38, but the sum 6e38 does not.
  // The overflow comes back as a write error and not as an infinity in the array.
  auto huge = QPDFObjectHandle::parse("[3" + std::string(38, '0') + ".0 0]");
  EXPECT_EQ(annotate::shift_coordinates(huge, 3e38f, 0).error(),
            CoreError::write("un número no finito no se puede escribir"));
}

// Each batch starts with a valid note, so the failing edit comes second and its error must replace
// the work already done. The expected errors are compared whole, both kind and message.
TEST(EditBatch, RefusedEditsDiscardTheWholeBatch) {
  const Bytes pdf = annotated();
  const AddNote note{"first", 1, 10, 10, {}};
  struct Case {
    const char* name;
    AnnotEdit edit;
    CoreError error;
  } cases[] = {
      {"move NaN", Move{0, 1, kNaN, 0}, CoreError::invalid_argument("desplazamiento no válido")},
      {"move inf", Move{0, 1, 0, kInf}, CoreError::invalid_argument("desplazamiento no válido")},
      {"no page", Move{0, 3, 1, 1},
       CoreError::invalid_argument("la página 3 no existe (el documento tiene 2)")},
      {"past the end", Move{10, 1, 1, 1},
       CoreError::invalid_argument("no hay anotación 10 en la página")},
      {"delete link", Delete{4, 1},
       CoreError::invalid_argument("esa anotación no se puede cambiar desde aquí")},
      {"delete popup", Delete{5, 1},
       CoreError::invalid_argument("esa anotación no se puede cambiar desde aquí")},
      {"delete widget", Delete{6, 1},
       CoreError::invalid_argument("esa anotación no se puede cambiar desde aquí")},
      {"delete locked", Delete{7, 1}, CoreError::invalid_argument("la anotación está bloqueada")},
      {"move square", Move{0, 2, 1, 1},
       CoreError::invalid_argument("esa anotación no se puede cambiar desde aquí")},
      {"text of a highlight", SetText{"x", 0, 1},
       CoreError::invalid_argument("solo las notas y el texto libre tienen texto")},
      {"text too long", SetText{std::string(100001, 'a'), 2, 1},
       CoreError::invalid_argument("texto demasiado largo")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refused(pdf, {note, c.edit}), c.error);
  }
  EXPECT_EQ(refused(pdf, {}), CoreError::invalid_argument("no hay cambios que aplicar"));
  // The number of edits is limited to 10000, and one more is refused with the count in the
  // message.
  std::vector<AnnotEdit> many(10001, Move{0, 1, 1, 0});
  EXPECT_EQ(refused(pdf, many), CoreError::invalid_argument("demasiados cambios (10001)"));
  many.pop_back();
  Output out(batch(pdf, many));
  // The moves build on each other: 10000 steps of 1 take the left edge from 100 to 10100.
  EXPECT_EQ(numbers(object(out, 4).getKey("/Rect"))[0], 10100);

  // An input that cannot be edited at all fails with its own kind of error, whatever the edits ask
  // for.
  const Bytes locked = testing::PdfBuilder().pages(1).encrypt({"", "owner", 4}).build();
  EXPECT_EQ(refused(locked, {note}), CoreError::encrypted(std::string(kEncryptedInputMessage)));
  EXPECT_EQ(refused(testing::to_bytes("%PDF-1.7 junk"), {note}).kind, CoreErrorKind::Parse);
}

// Separates numbers that are refused on arrival from those that overflow later. A NaN in the
// request makes the rectangle unusable, while two finite values such as 3e38 + 3e38 pass that
// check and fail when the sum is to be written. The last row puts a valid note first, which must
// be discarded too.
TEST(EditBatch, NonFiniteNumbersNeverReachTheFile) {
  auto raw = testing::raw_pages({RawPage("", "/Annots [4 0 R]")});
  // 1e300 written out, which reads as an infinity in single precision.
  raw.object(4, "<< /Subtype /Ink /Rect [1" + std::string(300, '0') + ".0 0 10 10] >>");
  const Bytes huge_rect = raw.build();
  // Giving object 4 again replaces its body in the same builder, so the two inputs differ only in
  // the /Rect. Both byte buffers outlive the table, whose rows hold references to them.
  raw.object(4, "<< /Subtype /Ink /Rect [0 0 10 10] >>");
  const Bytes plain = raw.build();
  const CoreError not_finite = CoreError::write("un número no finito no se puede escribir");
  struct Case {
    const char* name;
    const Bytes& pdf;
    std::vector<AnnotEdit> edits;
    CoreError error;
  } cases[] = {
      {"NaN x",
       plain,
       {AddMarkup{{{kNaN, 10, 50, 10}}, 1, {}, 0}},
       CoreError::invalid_argument("el marcado necesita al menos una línea")},
      {"x + width overflows", plain, {AddMarkup{{{3e38f, 10, 3e38f, 10}}, 1, {}, 0}}, not_finite},
      {"y + height overflows", plain, {AddMarkup{{{10, 3e38f, 10, 3e38f}}, 1, {}, 1}}, not_finite},
      {"moved twice by 3e38", plain, {Move{0, 1, 3e38f, 0}, Move{0, 1, 3e38f, 0}}, not_finite},
      {"huge /Rect moved", huge_rect, {AddNote{"", 1, 0, 0, {}}, Move{0, 1, 1, 1}}, not_finite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refused(c.pdf, c.edits), c.error);
  }
}

// A text change rebuilds /DA from what the old annotation says. Size falls back to 12 and colour
// to black; a colour in /DA goes before /C, which fills in when /DA gives none, as in "(/Helv 14
// Tf)" with [0 0 1]. Later operators win, so "+1.5e1 Tf" overrides "8 Tf" and gives 15. In the "(1
// g x g)" row neither the earlier white nor the four-number /C is used. The font is written as
// /Helv even where the old name was /F.
TEST(EditBatch, FreeTextTakesItsStyleFromDaAndC) {
  struct Case {
    const char* da;  // nullptr: no /DA
    const char* c;   // nullptr: no /C
    const char* want;
  } cases[] = {
      {"(/Helv 9 Tf 1 0 0 rg)", nullptr, "/Helv 9 Tf 1 0 0 rg"},
      {"(0.5 g)", nullptr, "/Helv 12 Tf 0.5 0.5 0.5 rg"},
      {"(/Helv 0 Tf)", nullptr, "/Helv 12 Tf 0 0 0 rg"},
      {"(/Helv x Tf 0 g)", nullptr, "/Helv 12 Tf 0 0 0 rg"},
      {"(/Helv 14 Tf)", "[0 0 1]", "/Helv 14 Tf 0 0 1 rg"},
      {nullptr, nullptr, "/Helv 12 Tf 0 0 0 rg"},
      {"(1 0 rg)", "[0 1 0]", "/Helv 12 Tf 0 1 0 rg"},
      {"(0.2 g /F 8 Tf 0 0 1 rg +1.5e1 Tf)", nullptr, "/Helv 15 Tf 0 0 1 rg"},
      {"(1 g x g)", "[1 0 0 9]", "/Helv 12 Tf 0 0 0 rg"},
      {"(7)", nullptr, "/Helv 12 Tf 0 0 0 rg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.da ? c.da : "no /DA");
    auto raw = testing::raw_pages({RawPage("", "/Annots [4 0 R]")});
    // A null entry leaves the key out altogether, which is a different case from a key with an
    // unusable value.
    std::string body = "<< /Subtype /FreeText /Rect [100 400 200 430] ";
    if (c.da) body += std::string("/DA ") + c.da + " ";
    if (c.c) body += std::string("/C ") + c.c + " ";
    raw.object(4, body + ">>");
    Output out(batch(raw.build(), {SetText{"new", 0, 1}}));
    EXPECT_EQ(object(out, 4).getKey("/DA").getStringValue(), c.want);
  }
}

// Changes a free text and a note in one batch on a turned page. The free text gets a new
// appearance, while the note receives only new contents and a new date. The note's text has 100000
// characters, the longest accepted.
TEST(EditBatch, SetTextKeepsIdentity) {
  const Bytes pdf = annotated(90);
  // Listed before the edit, so that the corner can be compared later in view coordinates.
  const auto before = listed_on(pdf, 1);
  Output out(batch(pdf, {SetText{"nuevo\ntexto", 3, 1}, SetText{std::string(100000, 'n'), 2, 1}}));
  auto free_text = object(out, 7);
  EXPECT_EQ(free_text.getKey("/NM").getStringValue(), "keep-me");
  EXPECT_EQ(free_text.getKey("/CreationDate").getStringValue(), "D:20200101000000Z");
  EXPECT_EQ(free_text.getKey("/Popup").getObjGen(), QPDFObjGen(9, 0));
  EXPECT_EQ(free_text.getKey("/Contents").getStringValue(), "nuevo\ntexto");
  EXPECT_EQ(free_text.getKey("/DA").getStringValue(), "/Helv 9 Tf 1 0 0 rg");
  EXPECT_TRUE(free_text.getKey("/AP").getKey("/N").isStream());
  EXPECT_TRUE(free_text.hasKey("/M"));
  EXPECT_FALSE(free_text.hasKey("/Rotate"));  // only the regenerated keys are copied

  auto note = object(out, 6);
  EXPECT_EQ(note.getKey("/Contents").getStringValue(), std::string(100000, 'n'));
  EXPECT_NE(note.getKey("/M").getStringValue(), "D:20000101000000Z");
  EXPECT_EQ(numbers(note.getKey("/Rect")), (std::vector<float>{300, 300, 324, 324}));
  // The fixture's note had no appearance, and a text change does not create one.
  EXPECT_FALSE(note.hasKey("/AP"));

  // The free text's top-left corner stays where the view showed it.
  const auto after = listed_on(out.pdf->bytes, 1);
  ASSERT_EQ(after.size(), before.size());
  // On a page turned by 90 degrees the corner shown at the top left is not the top left of the
  // user-space /Rect, so the comparison uses the listing and not the raw numbers.
  EXPECT_EQ(after[3].x, before[3].x);
  EXPECT_EQ(after[3].y, before[3].y);
  EXPECT_EQ(after[3].contents, "nuevo\ntexto");
}

// Indices refer to the array as it was before the batch's deletions, so the order of Delete edits
// does not matter and a repeated one removes nothing more.
TEST(EditBatch, DeletionsRemoveExactlyWhatWasListed) {
  auto raw = testing::raw_pages({RawPage("", "/Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R]"),
                                 RawPage("", "/Annots [4 0 R 5 0 R]")});
  for (std::uint32_t n = 4; n <= 8; ++n) {
    // The width equals the object number, so a list of widths shows which annotations are left.
    raw.object(n, "<< /Subtype /Ink /Rect [0 0 " + std::to_string(n) + " 10] >>");
  }
  const Bytes pdf = raw.build();
  using W = std::vector<float>;
  // Indices 1 and 3 are objects 5 and 7. If the first deletion took effect at once, index 3 would
  // then name object 8.
  EXPECT_EQ(listed_widths(batch(pdf, {Delete{1, 1}, Delete{3, 1}}), 1), (W{4, 6, 8}));
  EXPECT_EQ(listed_widths(batch(pdf, {Delete{3, 1}, Delete{1, 1}}), 1), (W{4, 6, 8}));
  // Naming index 3 twice removes object 7 once; object 8, which moves into its place, survives.
  EXPECT_EQ(listed_widths(batch(pdf, {Delete{3, 1}, Delete{3, 1}}), 1), (W{4, 5, 6, 8}));
  // A note added on page 2 and the annotation first before the batch deleted.
  const Bytes both = batch(pdf, {AddNote{"n", 2, 0, 0, {}}, Delete{0, 2}});
  const auto page2 = listed_on(both, 2);
  ASSERT_EQ(page2.size(), 2u);
  EXPECT_EQ(page2[0].width, 5);
  EXPECT_EQ(page2[1].subtype, "Text");
  // Objects 4 and 5 are listed on both pages. Deleting 4 from page 2 leaves page 1's entry and the
  // object it names usable.
  EXPECT_EQ(listed_widths(both, 1), (W{4, 5, 6, 7, 8}));
  // The index one past the array names the first annotation added.
  const auto added = listed_on(batch(pdf, {AddNote{"n", 2, 0, 0, {}}, Delete{2, 2}}), 2);
  ASSERT_EQ(added.size(), 2u);
  // Page 2 had two entries, so index 2 is the new note. It is removed again, and objects 4 and 5
  // remain.
  EXPECT_EQ(added[1].width, 5);
}

// The popup is listed twice, before and after its note, and both entries must go. Removing them at
// once would shift the highlight: after Delete{2, 1} the array would be [5 7], and index 1 would
// hit the ink instead. Running both orders guards against that.
TEST(EditBatch, DeletingANoteTakesItsPopup) {
  // Popup 4 of note 6 stands before it; the highlight between is deleted too.
  auto raw = testing::raw_pages({RawPage("", "/Annots [4 0 R 5 0 R 6 0 R 7 0 R 4 0 R]")});
  raw.object(4, "<< /Subtype /Popup /Rect [0 0 10 10] /Parent 6 0 R >>");
  raw.object(5, "<< /Subtype /Highlight /Rect [0 0 5 5] >>");
  raw.object(6, "<< /Subtype /Text /Rect [0 0 24 24] /Popup 4 0 R >>");
  raw.object(7, "<< /Subtype /Ink /Rect [0 0 7 7] >>");
  const Bytes pdf = raw.build();
  for (const auto& order : {std::vector<AnnotEdit>{Delete{1, 1}, Delete{2, 1}},
                            std::vector<AnnotEdit>{Delete{2, 1}, Delete{1, 1}}}) {
    Output out(batch(pdf, order));
    const auto items = out.annots(1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].getObjGen(), QPDFObjGen(7, 0));
  }
  Output note_only(batch(pdf, {Delete{2, 1}}));
  // With only the note deleted, its popup goes with it, while the highlight and the ink stay.
  ASSERT_EQ(note_only.annots(1).size(), 2u);
  EXPECT_EQ(note_only.annots(1)[0].getObjGen(), QPDFObjGen(5, 0));
}

// Two pages sharing one array must still be edited separately, so an edit on one may not show on
// the other. Page 1 loses object 5 and gains the 24-wide note; page 2 loses 7 and 6. Page 3 still
// lists object 5, since the deletion takes it out of page 1's list only.
TEST(EditBatch, PagesSharingOneAnnotsArray) {
  // Pages 1 and 2 name array 4; page 3 has its own.
  auto raw = testing::raw_pages(
      {RawPage("", "/Annots 4 0 R"), RawPage("", "/Annots 4 0 R"), RawPage("", "/Annots [5 0 R]")});
  raw.object(4, "[5 0 R 6 0 R 7 0 R << /Subtype /Ink /Rect [0 0 9 9] >>]");
  // Widths again identify the annotations: 5, 6 and 7 match object numbers, and the item written
  // directly into the array is 9 wide.
  raw.object(5, "<< /Subtype /Ink /Rect [0 0 5 5] >>");
  raw.object(6, "<< /Subtype /Ink /Rect [0 0 6 6] >>");
  raw.object(7, "<< /Subtype /Ink /Rect [0 0 7 7] >>");
  const Bytes pdf = raw.build();
  using W = std::vector<float>;
  const Bytes out = batch(
      pdf, {AddNote{"n", 1, 0, 0, {}}, Move{3, 1, 1, 0}, Delete{0, 1}, Delete{2, 2}, Delete{1, 2}});
  EXPECT_EQ(listed_widths(out, 1), (W{6, 7, 9, 24}));
  EXPECT_EQ(listed_widths(out, 2), (W{5, 9}));
  EXPECT_EQ(listed_widths(out, 3), (W{5}));
  // The direct item moved on page 1 only.
  EXPECT_EQ(listed_on(out, 1)[2].x, 1);
  EXPECT_EQ(listed_on(out, 2)[1].x, 0);
  EXPECT_EQ(testing::qpdf_check(out).status, 0);
}

// Five pages: /Rotate 0, 90, 180, 270, and a crop box.
Bytes turned_pages() {
  std::vector<RawPage> list;
  for (int r : {0, 90, 180, 270}) list.emplace_back("", "/Rotate " + std::to_string(r));
  // The crop box starts at (40, 60), so view coordinates there need an origin shift that the four
  // turned pages do not test.
  list.emplace_back("", "/CropBox [40 60 540 700]");
  return testing::raw_pages(list).build();
}

// A round trip: what was requested in view coordinates must come back from the listing with the
// same coordinates, whatever the page's turn or crop.
TEST(EditBatch, ListingGivesBackWhatWasAdded) {
  const Bytes pdf = turned_pages();
  const std::vector<AnnotEdit> one_page = {
      AddMarkup{{{100, 120, 80, 20}}, 1, {1, 1, 0}, 0},
      AddNote{"nota", 1, 50, 60, {1, 0.8f, 0}},
      AddInk{{{{200, 200}, {260, 230}}}, 1, 2, {0, 0, 1}},
      AddFreeText{"Hola", 1, 300, 400, 12, {0, 0, 0}},
  };
  std::vector<AnnotEdit> edits;
  for (std::uint32_t p = 1; p <= 5; ++p) {
    // Each request is copied before its page is set, so the list can be reused for the next page.
    // The visitor compiles only while every kind of edit has a page member.
    for (AnnotEdit e : one_page) {
      std::visit([p](auto& request) { request.page = p; }, e);
      edits.push_back(std::move(e));
    }
  }
  const Bytes out = batch(pdf, edits);
  EXPECT_TRUE(starts_with_input(out, pdf));
  auto check = testing::qpdf_check(out);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(testing::pdfinfo_pages(out), 5);
  const auto list = listed(out);
  // Four annotations on each of five pages.
  ASSERT_EQ(list.size(), 20u);
  for (std::uint32_t p = 1; p <= 5; ++p) {
    SCOPED_TRACE(p);
    const auto page = listed_on(out, p);
    ASSERT_EQ(page.size(), 4u);
    EXPECT_EQ(page[0].kind, 0);
    // The tolerance covers single-precision mapping to user space and back, with a trip through
    // decimal text between.
    EXPECT_NEAR(page[0].x, 100, 1e-3);
    EXPECT_NEAR(page[0].y, 120, 1e-3);
    EXPECT_NEAR(page[0].width, 80, 1e-3);
    EXPECT_NEAR(page[0].height, 20, 1e-3);
    // In the listing, a note is kind 3, free text 4 and ink 5; only 0 coincides with the markup
    // kind that was requested.
    EXPECT_EQ(page[1].kind, 3);
    EXPECT_EQ(page[1].contents, "nota");
    EXPECT_NEAR(page[1].x, 50, 1e-3);
    EXPECT_NEAR(page[1].y, 60, 1e-3);
    EXPECT_NEAR(page[1].width, 24, 1e-3);
    EXPECT_EQ(page[2].kind, 5);
    EXPECT_NEAR(page[2].x, 198, 1e-3);  // the points grown by the width
    EXPECT_NEAR(page[2].y, 198, 1e-3);
    // The points span 60 by 30, and growing by 2 on each side gives 64 by 34.
    EXPECT_NEAR(page[2].width, 64, 1e-3);
    EXPECT_NEAR(page[2].height, 34, 1e-3);
    EXPECT_EQ(page[3].kind, 4);
    EXPECT_NEAR(page[3].x, 300, 1e-3);
    EXPECT_NEAR(page[3].y, 400, 1e-3);
    EXPECT_TRUE(page[3].editable);
  }
}

// Counts dark pixels where marks are expected and where none may be, which catches appearance
// streams that are well formed but drawn in the wrong place.
TEST(EditBatch, RenderedWhereRequested) {
  // Dark colours so that the grey rendering shows each mark.
  const Bytes pdf = testing::raw_pages({RawPage()}).build();
  const Bytes out = batch(
      pdf,
      {AddMarkup{{{50, 50, 120, 20}}, 1, {0, 0, 0.6f}, 0},
       AddMarkup{{{50, 120, 120, 20}}, 1, {0, 0, 0}, 1},
       AddNote{"n", 1, 300, 50, {0.2f, 0.2f, 0.2f}},
       AddInk{{{{50, 200}, {170, 260}}}, 1, 4, {0, 0, 0}},
       AddFreeText{"Latin text\n\xD9\x86\xD8\xB5 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\n\xE4\xB8\xAD"
                   "\xE6\x96\x87\xE6\x96\x87\xE5\xAD\x97",
                   1,
                   300,
                   300,
                   20,
                   {0, 0, 0}}});
  const auto image = testing::render_gray(out, 1);
  // The picture is as wide as the page in points, so view coordinates can be used directly as
  // pixel positions in the windows below.
  ASSERT_EQ(image.width, 612);
  const auto dark = [&](int x0, int y0, int x1, int y1) {
    return image.dark_pixels(x0, y0, x1, y1, 160);
  };
  // The window lies inside the 120 by 20 highlight and has 110 x 16 = 1760 pixels, so more than
  // 1000 means that it is mostly filled.
  EXPECT_GT(dark(55, 52, 165, 68), 1000);   // highlight
  EXPECT_GT(dark(50, 136, 170, 141), 200);  // underline near the bottom edge
  EXPECT_EQ(dark(50, 121, 170, 132), 0);    // not over the line's text
  EXPECT_GT(dark(300, 50, 324, 74), 100);   // note icon
  EXPECT_GT(dark(50, 195, 175, 265), 200);  // ink stroke
  // The stroke climbs 60 over 120, so at x 150 it has reached y 250, far below this window.
  EXPECT_EQ(dark(150, 195, 175, 215), 0);   // off the stroke's diagonal
  // Three lines of text, each 25 points high, from (302, 302).
  for (int line = 0; line < 3; ++line) {
    SCOPED_TRACE(line);
    // Size 20 times 1.25 gives the step of 25. The lines are Latin, Arabic and Chinese, so a
    // script without glyphs would leave its window empty.
    EXPECT_GT(dark(300, 302 + 25 * line, 420, 327 + 25 * line), 30);
  }
  // The last line of text ends near 302 + 75 = 377, so nothing may be drawn from 400 down.
  EXPECT_EQ(dark(0, 400, 612, 792), 0);
  EXPECT_EQ(dark(400, 0, 612, 290), 0);
}

// Latin and Arabic each occur in two of the three texts, on different pages, and Chinese in one.
// Embedding per text or per page would give more than three font rows.
TEST(EditBatch, FreeTextFontsEmbeddedOncePerBatch) {
  const Bytes pdf = testing::raw_pages({RawPage(), RawPage()}).build();
  const std::string arabic = "\xD9\x86\xD8\xB5 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A";
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";
  const Bytes out = batch(pdf, {AddFreeText{"Latin", 1, 10, 10, 12, {}},
                                AddFreeText{arabic + "\n" + chinese, 1, 10, 100, 12, {}},
                                AddFreeText{"more Latin " + arabic, 2, 10, 10, 12, {}}});
  auto fonts = testing::pdffonts(out);
  ASSERT_EQ(fonts.status, 0) << fonts.output;
  // After the two header lines, one line per font object.
  std::istringstream lines(fonts.output);
  std::string line;
  std::vector<std::string> rows;
  // These two reads throw away the header.
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (!line.empty()) rows.push_back(line);
  }
  // The page's own Helvetica aside, the batch's subset fonts.
  std::erase_if(rows, [](const std::string& row) { return row.starts_with("Helvetica "); });
  ASSERT_EQ(rows.size(), 3u) << fonts.output;
  std::set<std::string> faces;
  for (const auto& row : rows) {
    std::istringstream fields(row);
    std::string name, type1, type2, encoding, emb, sub, uni;
    // The type "CID TrueType" contains a blank and so fills two fields; the yes/no columns after
    // the encoding tell whether the font is embedded, is a subset and has a Unicode map.
    fields >> name >> type1 >> type2 >> encoding >> emb >> sub >> uni;
    EXPECT_EQ(type1 + " " + type2, "CID TrueType") << row;
    EXPECT_EQ(encoding, "Identity-H");
    EXPECT_EQ(emb + sub + uni, "yesyesyes") << row;
    // Guards the indexing below: a subset name has a six-letter tag and a plus sign before the
    // face name, which starts at position 7.
    ASSERT_GT(name.size(), 7u);
    EXPECT_EQ(name[6], '+');
    faces.insert(name.substr(7));
  }
  // Three rows and three distinct faces together mean that each face was embedded exactly once.
  EXPECT_EQ(faces, (std::set<std::string>{"LiberationSans", "NotoSansArabic", "NotoSansSC"}));
  EXPECT_EQ(testing::qpdf_check(out).status, 0);
}

}  // namespace
}  // namespace zv
