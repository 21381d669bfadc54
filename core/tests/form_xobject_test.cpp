/*
 * Turns pages and annotation appearances into form XObjects, draws them on pages, and compares the
 * resulting dictionaries and stream bytes with exact expected values. A typical test builds a
 * small PDF in memory, loads it through load(), calls one form_xobject function, and reads the
 * changed document back with the helpers at the top. Fixtures come either from PdfBuilder, when an
 * ordinary page will do, or from one_page(), when the test needs fixed object numbers or an odd
 * /Contents. Documents are modified in place, so cases build their own, and later assertions in a
 * test often depend on earlier ones having passed.
 */
#include "zvcore/form_xobject.h"
#include "zvcore/doc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>

#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Box;
using testing::PageShape;
using testing::PdfBuilder;
using testing::RawPdf;

// Throws instead of asserting because GoogleTest's ASSERT macros work only in functions returning
// void. The exception fails the calling test and carries the formatted load error.
PdfDocument load(const testing::Bytes& bytes) {
  auto doc = doc::load_document(bytes);
  if (!doc) throw std::runtime_error(error::fmt(doc.error()));
  return std::move(*doc);
}

// The document must have at least one page, since front() on an empty list is undefined.
ObjectRef first_page(PdfDocument& doc) {
  return doc::get_pages_or_err(doc)->front();
}

// A decoding failure comes back as the error message in angle brackets, so a comparison with
// expected content fails and shows the reason. The object itself must exist, as the lookup result
// is dereferenced unchecked.
std::string stream_text(PdfDocument& doc, ObjectRef ref) {
  auto data = doc::decode_stream(*doc::lookup(doc, ref));
  if (!data) return "<" + data.error().message + ">";
  return std::string(data->begin(), data->end());
}

// Lets callers treat pages, which are plain dictionaries, and XObjects, which are streams, alike.
QPDFObjectHandle dict_of(PdfDocument& doc, ObjectRef ref) {
  auto obj = *doc::lookup(doc, ref);
  return obj.isStream() ? obj.getDict() : obj;
}

// The key is given without its slash. A missing or unusable array becomes an empty vector, so a
// comparison with expected numbers fails rather than dereferencing nothing.
std::vector<float> numbers(PdfDocument& doc, ObjectRef ref, const char* key, std::size_t n) {
  return form_xobject::number_array(doc, dict_of(doc, ref), key, n).value_or(std::vector<float>{});
}

// The items of a page's /Contents as object numbers.
std::vector<std::uint32_t> contents_numbers(PdfDocument& doc, ObjectRef page) {
  std::vector<std::uint32_t> out;
  // qpdf resolves an indirect /Contents here, but the value must be an array. A page whose
  // /Contents is a single stream reference does not fit this helper until an operation has turned
  // it into a list.
  auto contents = dict_of(doc, page).getKey("/Contents");
  for (const auto& item : contents.getArrayAsVector()) out.push_back(ObjectRef::of(item).number);
  return out;
}

// Needs a non-empty /Contents. Generation 0 is assumed, which holds for objects newly added to a
// document.
std::string last_content(PdfDocument& doc, ObjectRef page) {
  auto items = contents_numbers(doc, page);
  return stream_text(doc, {items.back(), 0});
}

std::string flate(const std::string& data) {
  // compressBound gives the worst-case size for the buffer. compress2 then overwrites size with
  // the bytes really written, and the final resize cuts off the unused tail.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// A one-page file whose page dictionary is object 3 with the given extra
// entries; objects from 4 on are the caller's.
RawPdf one_page(const std::string& page_entries) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // Neither the page nor its parent has /Resources, so a test sees resources only if it passes
  // them in page_entries.
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] " + page_entries + " >>");
  return raw;
}

// Width and height are upper-right minus lower-left, swapped for a quarter turn. A reversed crop
// box is put in order, while a reversed media box is not, hence 0 - 612 = -612. A crop box without
// area falls back to the media box, and an unusable media box to 595 by 842.
TEST(PageFrame, VisibleBoxRotationAndDisplayedSize) {
  struct Case {
    const char* what;
    PageShape shape;
    std::array<float, 4> visible;  // lower-left x, y, upper-right x, y
    std::int32_t rotation;
    float width, height;
  };
  // This is 10 to the 42nd plus a half, well above the largest float of about 3.4e38, so the
  // number parses as a PDF real but cannot be held as a finite float.
  const std::string huge = "1" + std::string(42, '0') + ".5";
  const Case cases[] = {
      {"media box", {}, {0, 0, 612, 792}, 0, 612, 792},
      {"reversed crop box", PageShape().crop({600, 800, 0, 0}), {0, 0, 600, 800}, 0, 600, 800},
      {"zero-height crop box", PageShape().crop({10, 10, 300, 10}), {0, 0, 612, 792}, 0, 612, 792},
      {"reversed media box kept as stored",
       PageShape().media(Box{612, 792, 0, 0}),
       {612, 792, 0, 0},
       0,
       -612,
       -792},
      {"rotation 90 swaps", PageShape().rotated(90), {0, 0, 612, 792}, 90, 792, 612},
      {"rotation 450 is 90", PageShape().rotated(450), {0, 0, 612, 792}, 90, 792, 612},
      {"rotation -90 is 270", PageShape().rotated(-90), {0, 0, 612, 792}, 270, 792, 612},
      {"no media box", PageShape().media(std::nullopt), {0, 0, 595, 842}, 0, 595, 842},
      {"media box beyond float range",
       PageShape().media(std::nullopt).with("/MediaBox [0 0 " + huge + " 792]"),
       {0, 0, 595, 842},
       0,
       595,
       842},
  };
  // Rotation is reduced to 0 up to 359: 450 - 360 = 90 and -90 + 360 = 270.
  for (const auto& c : cases) {
    auto doc = load(PdfBuilder().page(c.shape).build());
    const PageFrame f = form_xobject::page_frame(doc, first_page(doc));
    EXPECT_EQ(f.visible_lower_left[0], c.visible[0]) << c.what;
    EXPECT_EQ(f.visible_lower_left[1], c.visible[1]) << c.what;
    EXPECT_EQ(f.visible_upper_right[0], c.visible[2]) << c.what;
    EXPECT_EQ(f.visible_upper_right[1], c.visible[3]) << c.what;
    EXPECT_EQ(f.rotation, c.rotation) << c.what;
    EXPECT_EQ(f.displayed_width, c.width) << c.what;
    EXPECT_EQ(f.displayed_height, c.height) << c.what;
  }
}

// The matrix must carry the box to one whose lower-left corner is the origin. For 90 degrees it
// maps (x, y) to (y - 20, 110 - x), so corner (10, 20) goes to (0, 100) and (110, 220) to (200,
// 0), giving 200 by 100. With honour false the page's rotation is ignored and only the shift by
// (-10, -20) remains.
TEST(PageAsXObject, MatrixUndoesRotation) {
  struct Case {
    long long rotate;
    bool honour;
    std::vector<float> matrix;
    float width, height;
  };
  const Case cases[] = {
      {0, true, {1, 0, 0, 1, -10, -20}, 100, 200},
      {90, true, {0, -1, 1, 0, -20, 110}, 200, 100},
      {180, true, {-1, 0, 0, -1, 110, 220}, 100, 200},
      {270, true, {0, 1, -1, 0, 220, -10}, 200, 100},
      {90, false, {1, 0, 0, 1, -10, -20}, 100, 200},
  };
  for (const auto& c : cases) {
    auto doc = load(PdfBuilder().page(PageShape().rotated(c.rotate)).build());
    // form_xobject::Box holds two corners and is a different type from the testing::Box used for
    // page shapes. The result has two layers: the outer one is the error, the inner one is empty
    // when the page has nothing to draw.
    auto x = form_xobject::page_as_xobject(doc, first_page(doc),
                                           form_xobject::Box{10, 20, 110, 220}, c.honour);
    ASSERT_TRUE(x && *x) << c.rotate;
    EXPECT_EQ(numbers(doc, (*x)->xobject, "Matrix", 6), c.matrix) << c.rotate;
    // /BBox stays in the page's own unrotated coordinates; only /Matrix and the reported size
    // reflect the rotation.
    EXPECT_EQ(numbers(doc, (*x)->xobject, "BBox", 4), (std::vector<float>{10, 20, 110, 220}));
    EXPECT_EQ((*x)->width, c.width) << c.rotate;
    EXPECT_EQ((*x)->height, c.height) << c.rotate;
    auto d = dict_of(doc, (*x)->xobject);
    EXPECT_EQ(d.getKey("/Type").getName(), "/XObject");
    EXPECT_EQ(d.getKey("/Subtype").getName(), "/Form");
  }
}

// Content is wrapped in one q/Q pair, plus a Q at the end for each q left open and a q in front
// for each Q without a partner. With "q q ... cm" two saves stay open, so three Q follow. Only
// real operators count: qq is another token, (Q) is a string, and the Q between ID and EI is image
// data.
TEST(PageAsXObject, BalancesSaveAndRestore) {
  struct Case {
    const char* content;
    const char* expected;
  };
  const Case cases[] = {
      {"0 0 m", "q\n0 0 m\n\nQ\n"},
      {"q q 1 0 0 1 0 0 cm", "q\nq q 1 0 0 1 0 0 cm\n\nQ\nQ\nQ\n"},
      {"Q 0 0 m", "q\nq\nQ 0 0 m\n\nQ\n"},
      {"qq QQ q", "q\nqq QQ q\n\nQ\nQ\n"},
      {"(Q) Tj", "q\n(Q) Tj\n\nQ\n"},
      {"BI /W 1 /H 1 /BPC 8 /CS /G ID Q EI q", "q\nBI /W 1 /H 1 /BPC 8 /CS /G ID Q EI q\n\nQ\nQ\n"},
      // Content that cannot be tokenised counts as balanced.
      {"q q (open", "q\nq q (open\n\nQ\n"},
  };
  for (const auto& c : cases) {
    auto doc = load(PdfBuilder().page(PageShape().drawing(c.content)).build());
    auto x = form_xobject::page_as_xobject(doc, first_page(doc), std::nullopt, true);
    ASSERT_TRUE(x && *x) << c.content;
    EXPECT_EQ(stream_text(doc, (*x)->xobject), c.expected) << c.content;
  }
}

TEST(PageAsXObject, ContentStreamsInOrder) {
  // /Contents is a reference to an array; the second stream has a filter
  // nobody can decode and contributes its raw bytes.
  auto raw = one_page("/Contents 4 0 R");
  raw.object(4, "[5 0 R 6 0 R]");
  raw.stream(5, "", "q");
  raw.stream(6, "/Filter /NoSuchDecode", "Q 1 w");
  auto doc = load(raw.build());
  auto x = form_xobject::page_as_xobject(doc, first_page(doc), std::nullopt, true);
  ASSERT_TRUE(x && *x);
  EXPECT_EQ(stream_text(doc, (*x)->xobject), "q\nq\nQ 1 w\n\nQ\n");
}

TEST(PageAsXObject, NoContentGivesNoXObject) {
  // In order: no /Contents, an empty array, a reference to an object that does not exist, and a
  // reference to a dictionary that is not a stream. These count as a page without content, not as
  // errors.
  for (const char* contents : {"", "/Contents []", "/Contents 9 0 R", "/Contents 4 0 R"}) {
    auto raw = one_page(contents);
    raw.object(4, "<< /NotAStream true >>");
    auto doc = load(raw.build());
    auto x = form_xobject::page_as_xobject(doc, first_page(doc), std::nullopt, true);
    ASSERT_TRUE(x) << contents;
    EXPECT_FALSE(*x) << contents;
  }
}

TEST(PageAsXObject, CompressesOnlyWhenItPays) {
  std::string long_content;
  for (int i = 0; i < 200; ++i) long_content += "0 0 m 10 10 l S\n";
  // The first pair spells out its type so that the list's element type can be deduced; the second
  // can then be bare braces. The long content is 200 lines of 16 bytes, 3200 bytes of repetition
  // that deflate shrinks well, while five bytes would only grow.
  for (const auto& [content, filtered] :
       {std::pair<std::string, bool>{"0 0 m", false}, {long_content, true}}) {
    auto doc = load(PdfBuilder().page(PageShape().drawing(content)).build());
    auto x = form_xobject::page_as_xobject(doc, first_page(doc), std::nullopt, true);
    ASSERT_TRUE(x && *x);
    auto d = dict_of(doc, (*x)->xobject);
    EXPECT_EQ(d.hasKey("/Filter"), filtered);
    if (filtered) {
      EXPECT_EQ(d.getKey("/Filter").getName(), "/FlateDecode");
    }
    // stream_text decodes first, so the same text is expected with or without a filter.
    EXPECT_EQ(stream_text(doc, (*x)->xobject), "q\n" + content + "\n\nQ\n");
  }
}

TEST(PageAsXObject, ResourcesAsFound) {
  {
    // Indirect resources must stay the same object. A copy would still draw correctly but would no
    // longer be shared with the page.
    auto doc = load(PdfBuilder().shared_resources().pages(2).build());
    auto page = first_page(doc);
    auto x = form_xobject::page_as_xobject(doc, page, std::nullopt, true);
    ASSERT_TRUE(x && *x);
    auto res = dict_of(doc, (*x)->xobject).getKey("/Resources");
    ASSERT_TRUE(res.isIndirect());
    EXPECT_EQ(res.getObjGen(), dict_of(doc, page).getKey("/Resources").getObjGen());
  }
  {
    // Here /Resources sits on the parent node of the page tree, so it has to be found by
    // inheritance.
    auto doc = load(PdfBuilder().inherit("Resources", "<< /Font << /Inh 9 >> >>").page().build());
    auto x = form_xobject::page_as_xobject(doc, first_page(doc), std::nullopt, true);
    ASSERT_TRUE(x && *x);
    auto res = dict_of(doc, (*x)->xobject).getKey("/Resources");
    EXPECT_EQ(res.getKey("/Font").getKey("/Inh").getIntValue(), 9);
  }
  {
    // With no resources anywhere, the XObject still gets a /Resources entry, an empty dictionary.
    auto raw = one_page("/Contents 4 0 R");
    raw.stream(4, "", "0 0 m");
    auto doc = load(raw.build());
    auto x = form_xobject::page_as_xobject(doc, first_page(doc), std::nullopt, true);
    ASSERT_TRUE(x && *x);
    auto res = dict_of(doc, (*x)->xobject).getKey("/Resources");
    EXPECT_TRUE(res.isDictionary());
    EXPECT_TRUE(res.getKeys().empty());
  }
}

TEST(PageAsXObject, JoinedContentIsCapped) {
  // One small stream that decodes to 1 MiB, listed often enough in /Contents
  // to pass the decoded-stream cap when joined.
  const std::string packed = flate(std::string(1 << 20, ' '));
  std::string refs;
  // Integer division rounds down, so one more repetition always takes the joined size past the
  // cap. The stream is stored once and only referenced repeatedly, which keeps the file small.
  const std::size_t times = kMaxDecodedStreamBytes / (1 << 20) + 1;
  for (std::size_t i = 0; i < times; ++i) refs += "4 0 R ";
  auto raw = one_page("/Contents [" + refs + "]");
  raw.stream(4, "/Filter /FlateDecode", packed);
  auto doc = load(raw.build());
  auto x = form_xobject::page_as_xobject(doc, first_page(doc), std::nullopt, true);
  ASSERT_FALSE(x);
  EXPECT_EQ(x.error().kind, CoreErrorKind::LimitExceeded);
}

TEST(ImportPages, CopiesPagesAndLeavesOtherAlone) {
  auto base = load(PdfBuilder().page(PageShape().drawing("")).build());
  const auto other_bytes = testing::simple_pdf(3);
  auto other = load(other_bytes);
  // Saved before the import and compared with a second save afterwards, so any change to the
  // source document shows up as a byte difference.
  const auto before = *doc::save_document(other);
  // Page numbers start at 1, and results follow the order requested: (*x)[0] is page 3 and (*x)[1]
  // is page 1.
  const std::uint32_t pages[] = {3, 1};
  auto x = form_xobject::import_pages_as_xobjects(base, other, pages, std::nullopt, true);
  ASSERT_TRUE(x) << error::fmt(x.error());
  ASSERT_EQ(x->size(), 2u);
  EXPECT_EQ(*doc::save_document(other), before);

  // Drawn on the base page, the copy brings its font along.
  auto page = first_page(base);
  ASSERT_TRUE(form_xobject::place_xobject(base, page, (*x)[0]->xobject, "Imp", {}, std::nullopt));
  auto saved = doc::save_document(base);
  ASSERT_TRUE(saved);
  // The streamed part is evaluated only on failure, so the checker normally runs once.
  EXPECT_EQ(testing::qpdf_check(*saved).status, 0) << testing::qpdf_check(*saved).output;
  const auto text = testing::run_command("pdftotext '" + testing::write_temp(*saved) + "' -");
  EXPECT_NE(text.output.find("Page 3"), std::string::npos) << text.output;
  EXPECT_EQ(dict_of(base, (*x)[1]->xobject)
                .getKey("/Resources")
                .getKey("/Font")
                .getKey("/F1")
                .getKey("/BaseFont")
                .getName(),
            "/Helvetica");

  // Both sides of the valid range 1 to 3. The valid page 1 comes first in the list, yet the whole
  // call still fails rather than returning a partial result.
  for (std::uint32_t bad : {0u, 4u}) {
    const std::uint32_t one[] = {1, bad};
    auto r = form_xobject::import_pages_as_xobjects(base, other, one, std::nullopt, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::invalid_argument("la página " + std::to_string(bad) +
                                                     " no existe en el PDF"));
  }
}

// A placement is x, y, then the two scales, whereas cm takes the scales first: {1, 2, 3, 4}
// becomes "3 0 0 4 1 2 cm". The optional graphics state is set inside the q/Q pair, so it does not
// leak into later content.
TEST(PlacementOperations, EncodedForm) {
  auto text = [](const std::vector<doc::Operation>& ops) {
    auto b = doc::encode_operations(ops);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(
      text(form_xobject::placement_operations("QuilletScaled", {10, 20, 0.5f, 0.5f}, std::nullopt)),
      "q\n0.5 0 0 0.5 10 20 cm\n/QuilletScaled Do\nQ");
  EXPECT_EQ(text(form_xobject::placement_operations("X", {1, 2, 3, 4}, "GS")),
            "q\n/GS gs\n3 0 0 4 1 2 cm\n/X Do\nQ");
}

TEST(PlaceXObject, OverAndBehindKeepExistingStreams) {
  for (bool behind : {false, true}) {
    // Both /Contents and /XObject are indirect, so the placement has to work through references
    // rather than direct values.
    auto raw = one_page("/Contents 4 0 R /Resources << /XObject 7 0 R >>");
    raw.object(4, "[5 0 R 6 0 R]");
    raw.stream(5, "", "0 0 m");
    raw.stream(6, "", "1 1 l");
    raw.object(7, "<< /Name 8 0 R >>");
    raw.stream(8, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
    auto doc = load(raw.build());
    auto page = first_page(doc);
    const Placement p{1, 2, 3, 4};
    auto st = behind ? form_xobject::place_xobject_behind(doc, page, {8, 0}, "Name", p, "G")
                     : form_xobject::place_xobject(doc, page, {8, 0}, "Name", p, "G");
    ASSERT_TRUE(st) << error::fmt(st.error());
    // Drawn over, the page's streams are put between a q and a Q stream.
    auto items = contents_numbers(doc, page);
    // The size must be settled before items[3] is read below. New streams get numbers not known
    // beforehand, so those are taken from the result, and what is fixed is that 5 and 6 stay
    // adjacent and in order.
    ASSERT_EQ(items.size(), behind ? 3u : 5u);
    const std::uint32_t added = behind ? items.front() : items.back();
    EXPECT_EQ(items, behind ? (std::vector<std::uint32_t>{added, 5, 6})
                            : (std::vector<std::uint32_t>{items[0], 5, 6, items[3], added}));
    EXPECT_EQ(stream_text(doc, {added, 0}), "q\n/G gs\n3 0 0 4 1 2 cm\n/Name Do\nQ");
    // The /XObject reference is followed, and the entry replaced.
    EXPECT_EQ(dict_of(doc, {7, 0}).getKey("/Name").getObjectID(), 8);
  }
}

// Infinity and NaN have no PDF number syntax, so such a placement has to be refused as a write
// error for both ways of drawing.
TEST(PlaceXObject, RefusesNonFinitePlacement) {
  for (float bad : {INFINITY, -INFINITY, NAN}) {
    auto doc = load(PdfBuilder().page().build());
    auto page = first_page(doc);
    auto x = form_xobject::page_as_xobject(doc, page, std::nullopt, true);
    ASSERT_TRUE(x && *x);
    for (bool behind : {false, true}) {
      const Placement p{0, bad, 1, 1};
      auto st = behind ? form_xobject::place_xobject_behind(doc, page, (*x)->xobject, "X", p, {})
                       : form_xobject::place_xobject(doc, page, (*x)->xobject, "X", p, {});
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().kind, CoreErrorKind::Write);
      EXPECT_TRUE(st.error().message.starts_with("no se pudo añadir contenido a la página: "));
    }
  }
}

TEST(PrependPageContent, ContentsShapesAndMissingPage) {
  // One operator without operands, which encodes to just "n" with no trailing newline.
  const doc::Operation op[] = {{"n", {}}};
  {
    // A page with no /Contents gets an array holding only the new stream.
    auto doc = load(one_page("").build());
    auto page = first_page(doc);
    ASSERT_TRUE(form_xobject::prepend_page_content(doc, page, op));
    auto items = contents_numbers(doc, page);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(stream_text(doc, {items[0], 0}), "n");
  }
  {
    // A single stream reference becomes a two-item array, with the old stream 4 after the new one.
    auto raw = one_page("/Contents 4 0 R");
    raw.stream(4, "", "0 0 m");
    auto doc = load(raw.build());
    auto page = first_page(doc);
    ASSERT_TRUE(form_xobject::prepend_page_content(doc, page, op));
    auto items = contents_numbers(doc, page);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], 4u);
  }
  auto doc = load(one_page("").build());
  // No object 40 exists, so the page lookup itself fails.
  auto st = form_xobject::prepend_page_content(doc, {40, 0}, op);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, CoreErrorKind::Write);
  EXPECT_TRUE(st.error().message.starts_with("página inválida: "));
}

// The rectangle is x, y, width, height. In the first case the matrix maps (x, y) to (-y, x),
// turning the box into x from -50 to 0 and y from 0 to 100. Its size is already 50 by 100, so both
// scales are 1, and the shift is 10 + 50 = 60 and 20 - 0 = 20. A zero-width box keeps scale 1 on
// that axis instead of dividing by zero. Extra /BBox numbers are ignored, and a /Matrix that is
// too short counts as identity.
TEST(AppearanceToXObject, FillsTheRectangle) {
  struct Case {
    const char* entries;
    std::array<float, 4> rect;
    const char* cm;
  };
  const Case cases[] = {
      {"/BBox [0 0 100 50] /Matrix [0 1 -1 0 0 0]", {10, 20, 50, 100}, "1 0 0 1 60 20 cm"},
      {"/BBox [0 0 0 50]", {0, 0, 200, 100}, "1 0 0 2 0 0 cm"},
      {"/BBox [0 0 100 50 7 7]", {5, 5, 50, 25}, "0.5 0 0 0.5 5 5 cm"},
      {"/BBox [10 10 110 60] /Matrix [1 0]", {0, 0, 100, 50}, "1 0 0 1 -10 -10 cm"},
  };
  for (const auto& c : cases) {
    auto raw = one_page("");
    raw.stream(4, c.entries, "0 0 m");
    auto doc = load(raw.build());
    auto page = first_page(doc);
    auto st = form_xobject::appearance_to_xobject(doc, page, {4, 0}, "Ap", c.rect);
    ASSERT_TRUE(st) << c.entries << ": " << error::fmt(st.error());
    EXPECT_EQ(last_content(doc, page), std::string("q\n") + c.cm + "\n/Ap Do\nQ") << c.entries;
    // The fixtures give neither /Type nor /Subtype; the call adds them to the appearance stream
    // itself, since that object is used directly as the XObject.
    auto d = dict_of(doc, {4, 0});
    EXPECT_EQ(d.getKey("/Type").getName(), "/XObject");
    EXPECT_EQ(d.getKey("/Subtype").getName(), "/Form");
  }
  {
    auto raw = one_page("");
    // An existing /Subtype is kept; only a missing one is filled in.
    raw.stream(4, "/BBox [0 0 1 1] /Subtype /Custom", "");
    auto doc = load(raw.build());
    ASSERT_TRUE(
        form_xobject::appearance_to_xobject(doc, first_page(doc), {4, 0}, "Ap", {0, 0, 1, 1}));
    EXPECT_EQ(dict_of(doc, {4, 0}).getKey("/Subtype").getName(), "/Custom");
  }
}

// Only the start of the message is compared, because the text for an object that is not a stream
// goes on after the colon. The infinite width gives an infinite scale and the NaN x a NaN shift,
// both caught before anything is written as cm.
TEST(AppearanceToXObject, Errors) {
  struct Case {
    const char* what;
    bool stream;
    const char* entries;
    std::array<float, 4> rect;
    std::string message;
  };
  const Case cases[] = {
      {"not a stream", false, "", {0, 0, 1, 1}, "la apariencia no es un stream: "},
      {"three numbers",
       true,
       "/BBox [0 0 1]",
       {0, 0, 1, 1},
       "la apariencia no tiene una /BBox utilizable"},
      {"no bbox", true, "", {0, 0, 1, 1}, "la apariencia no tiene una /BBox utilizable"},
      {"a name in bbox",
       true,
       "/BBox [0 0 /A 1]",
       {0, 0, 1, 1},
       "la apariencia no tiene una /BBox utilizable"},
      {"infinite rectangle",
       true,
       "/BBox [0 0 1 1]",
       {0, 0, INFINITY, 1},
       "la apariencia da una transformación no finita"},
      {"NaN rectangle",
       true,
       "/BBox [0 0 1 1]",
       {NAN, 0, 1, 1},
       "la apariencia da una transformación no finita"},
  };
  for (const auto& c : cases) {
    auto raw = one_page("");
    if (c.stream) {
      raw.stream(4, c.entries, "");
    } else {
      raw.object(4, "<< /BBox [0 0 1 1] >>");
    }
    auto doc = load(raw.build());
    auto st = form_xobject::appearance_to_xobject(doc, first_page(doc), {4, 0}, "Ap", c.rect);
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().kind, CoreErrorKind::Parse) << c.what;
    EXPECT_TRUE(st.error().message.starts_with(c.message)) << c.what << ": " << st.error().message;
  }
}

// At least n items are needed and only the first n are read, so /Long yields 1 to 4. A non-number
// among them rejects the whole array, while a reference to a number is followed, as with object 5.
TEST(NumberArray, ExactlyNNumbers) {
  auto raw = one_page("");
  raw.object(4, "<< /Short [1 2 3] /Long [1 2 3 4 5 6] /Mixed [1 (x) 3 4] /Ref [1 2 5 0 R 4] >>");
  raw.object(5, "3.5");
  auto doc = load(raw.build());
  auto d = dict_of(doc, {4, 0});
  EXPECT_FALSE(form_xobject::number_array(doc, d, "Short", 4));
  EXPECT_EQ(form_xobject::number_array(doc, d, "Long", 4), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_FALSE(form_xobject::number_array(doc, d, "Mixed", 4));
  EXPECT_EQ(form_xobject::number_array(doc, d, "Ref", 4), (std::vector<float>{1, 2, 3.5f, 4}));
  EXPECT_FALSE(form_xobject::number_array(doc, d, "Missing", 1));
}

}  // namespace
}  // namespace zv
