// Page view coordinates, annotation access, text values, the checked content
// encoder and the page's own /Annots array.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "zvcore/annotate.h"
#include "zvcore/doc.h"
#include "zvcore/doc/incremental.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::RawPage;

// The values that have no form as a PDF number; the encoder must refuse them wherever they occur.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The edit holds base, the document as read, and revision, the objects changed since. Tests look
// into revision.objects to see which objects an operation touched.
incremental::IncrementalEdit open(const Bytes& pdf) {
  auto edit = incremental::open_for_edit(pdf);
  EXPECT_TRUE(edit) << error::fmt(edit.error());
  return std::move(*edit);
}

// One page (object 10) with the extra page entries and extra objects from 4.
incremental::IncrementalEdit one_page(const std::string& page_extra,
                                      const std::vector<std::string>& objects = {},
                                      testing::Box box = {0, 0, 600, 800}) {
  // The extra objects are numbered from 4 in the order given, so a test can refer to them from
  // page_extra or from each other before they are written.
  auto raw = testing::raw_pages({RawPage("", page_extra, box)});
  std::uint32_t n = 4;
  for (const auto& body : objects) raw.object(n++, body);
  return open(raw.build());
}

constexpr ObjectRef kPage{10, 0};

// A view has its origin at the top left with y going down, a PDF page at the bottom left with y
// going up. Unrotated, the top edge 260 on a page 800 high becomes y = 540. At 90 degrees the axes
// change places, so x is 200 and y is 100, and the width and height swap. At 270 x is 800 - 260 =
// 540 and y is 600 - 150 = 450.
TEST(ViewCoordinates, MapsEachRotation) {
  const annotate::PdfRect rect{100, 200, 150, 260};
  struct Case {
    std::uint32_t rotation;
    annotate::ViewRect want;
  } cases[] = {
      {0, {100, 540, 50, 60}},   {90, {200, 100, 60, 50}}, {180, {450, 200, 50, 60}},
      {270, {540, 450, 60, 50}}, {45, {100, 540, 50, 60}},  // not a rotation the page map gives: as
                                                            // 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    const PageGeometry page{0, 0, 600, 800, c.rotation};
    const auto v = annotate::view_rect(rect, page);
    EXPECT_EQ(v.x, c.want.x);
    EXPECT_EQ(v.y, c.want.y);
    EXPECT_EQ(v.width, c.want.width);
    EXPECT_EQ(v.height, c.want.height);
    // Swapped corners give the same rectangle.
    const auto swapped = annotate::view_rect({150, 260, 100, 200}, page);
    EXPECT_EQ(swapped.x, v.x);
    EXPECT_EQ(swapped.y, v.y);
    EXPECT_EQ(swapped.width, v.width);
    // Both corners come back through pdf_point.
    const auto tl = annotate::pdf_point(v.x, v.y, page);
    const auto br = annotate::pdf_point(v.x + v.width, v.y + v.height, page);
    // Rotation changes which PDF corner the view's top left stands for, so the check takes the
    // smaller x and the larger y of the two points.
    EXPECT_EQ(std::fmin(tl.x, br.x), 100);
    EXPECT_EQ(std::fmax(tl.y, br.y), 260);
  }
}

// The view's origin falls on a different corner of the page box for each rotation. An offset has
// no position, so the box's own origin of 50 must not enter into it: unrotated, (10, 5) becomes
// (10, -5), and at 90 degrees the two parts change places.
TEST(ViewCoordinates, OriginAndOffsets) {
  const PageGeometry box{50, 50, 550, 750, 0};
  struct Case {
    std::uint32_t rotation;
    annotate::Point origin;
    annotate::Point delta;  // of the view offset (10, 5)
  } cases[] = {
      {0, {50, 750}, {10, -5}},
      {90, {50, 50}, {5, 10}},
      {180, {550, 50}, {-10, 5}},
      {270, {550, 750}, {-5, -10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    PageGeometry page = box;
    page.rotation = c.rotation;
    const auto origin = annotate::pdf_point(0, 0, page);
    EXPECT_EQ(origin.x, c.origin.x);
    EXPECT_EQ(origin.y, c.origin.y);
    const auto d = annotate::pdf_delta(10, 5, page);
    EXPECT_EQ(d.x, c.delta.x);
    EXPECT_EQ(d.y, c.delta.y);
  }
}

TEST(ViewCoordinates, PageBoxesAndRotationOfTheDocument) {
  struct Case {
    const char* extra;
    testing::Box media;
    PageGeometry want;
  } cases[] = {
      {"/CropBox [50 50 550 750]", {0, 0, 600, 800}, {50, 50, 550, 750, 0}},
      {"/CropBox [50 50 50 750]", {0, 0, 600, 800}, {0, 0, 600, 800, 0}},
      {"/CropBox [-10 -10 700 900]", {0, 0, 600, 800}, {-10, -10, 700, 900, 0}},
      {"/Rotate -90", {0, 0, 600, 800}, {0, 0, 600, 800, 270}},
      {"/Rotate 45", {0, 0, 600, 800}, {0, 0, 600, 800, 90}},
      {"/Rotate 90.0", {0, 0, 600, 800}, {0, 0, 600, 800, 0}},
  };
  // A crop box without width falls back to the media box, while one larger than the media box is
  // taken as it is. A rotation of -90 becomes 270, 45 becomes 90, and the real number 90.0 counts
  // as no rotation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    auto edit = one_page(c.extra, {}, c.media);
    const auto g = doc::page_geometry(edit.base, kPage);
    EXPECT_EQ(g.left, c.want.left);
    EXPECT_EQ(g.bottom, c.want.bottom);
    EXPECT_EQ(g.right, c.want.right);
    EXPECT_EQ(g.top, c.want.top);
    EXPECT_EQ(g.rotation, c.want.rotation);
  }
}

TEST(AnnotationAccess, RectShapes) {
  struct Case {
    const char* rect;
    std::optional<annotate::PdfRect> want;
  } cases[] = {
      {"[100 200 150 260]", annotate::PdfRect{100, 200, 150, 260}},
      {"[150 260 100 200]", annotate::PdfRect{100, 200, 150, 260}},
      {"[4 0 R 5 0 R 1 2]", annotate::PdfRect{1, 2, 7, 8.5f}},
      {"6 0 R", annotate::PdfRect{0, 0, 1, 1}},
      {"[0 0 10]", std::nullopt},
      {"[0 0 10 10 10]", std::nullopt},
      {"[0 /X 10 10]", std::nullopt},
      {"[0 0 10 9 0 R]", std::nullopt},  // dangling
      {"7 0 R", std::nullopt},           // a cycle
      {"(text)", std::nullopt},
      {nullptr, std::nullopt},
  };
  // These become objects 4 to 8: two numbers, a complete rectangle, and the objects 7 and 8 that
  // refer to each other. So "[4 0 R 5 0 R 1 2]" reads as 7, 8.5, 1, 2 and is put in order as 1, 2,
  // 7, 8.5.
  auto edit = one_page("", {"7", "8.5", "[0 0 1 1]", "8 0 R", "7 0 R"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rect ? c.rect : "absent");
    auto dict = QPDFObjectHandle::parse(&edit.base.pdf(), "<< /Subtype /Square >>");
    if (c.rect) {
      // A lone reference such as "6 0 R" is fetched by its object number, for which atoi reads the
      // digits up to the first space. Other values are parsed with the document as context, so
      // references inside arrays resolve.
      auto value = std::string(c.rect).ends_with(" R") && c.rect[0] != '['
                       ? edit.base.pdf().getObject(std::atoi(c.rect), 0)
                       : QPDFObjectHandle::parse(&edit.base.pdf(), c.rect);
      dict.replaceKey("/Rect", value);
    }
    const auto got = annotate::annotation_rect(edit, dict);
    // Both sides must agree on whether there is a rectangle at all; past this line a missing one
    // was expected.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->x0, c.want->x0);
    EXPECT_EQ(got->y0, c.want->y0);
    EXPECT_EQ(got->x1, c.want->x1);
    EXPECT_EQ(got->y1, c.want->y1);
  }
}

TEST(AnnotationAccess, EditableGate) {
  struct Case {
    const char* annot;
    std::optional<annotate::AnnotKind> kind;
    const char* error;
  } cases[] = {
      {"<< /Subtype /Highlight /F 64 >>", annotate::AnnotKind::Highlight, nullptr},
      {"<< /Subtype /Ink /F 128.0 >>", annotate::AnnotKind::Ink, nullptr},
      {"<< /Subtype /FreeText /F (x) >>", annotate::AnnotKind::FreeText, nullptr},
      {"<< /Subtype /Text /F 2 >>", annotate::AnnotKind::Note, nullptr},
      {"<< /Subtype /Text /F 128 >>", std::nullopt, "la anotación está bloqueada"},
      {"<< /Subtype /StrikeOut /F 132 >>", std::nullopt, "la anotación está bloqueada"},
      {"<< /Subtype /Squiggly >>", std::nullopt, "esa anotación no se puede cambiar desde aquí"},
      {"<< /Subtype /Popup >>", std::nullopt, "esa anotación no se puede cambiar desde aquí"},
      {"<< /Subtype /highlight >>", std::nullopt, "esa anotación no se puede cambiar desde aquí"},
      {"<< /Subtype (Text) >>", std::nullopt, "esa anotación no se puede cambiar desde aquí"},
      {"<< /Rect [0 0 1 1] >>", std::nullopt, "esa anotación no se puede cambiar desde aquí"},
      {"[/Subtype /Text]", std::nullopt, "la anotación no es un diccionario"},
      {"<< /Length 0 >>\nstream\n\nendstream", std::nullopt, "la anotación no es un diccionario"},
  };
  // The value 128 in /F is the Locked flag: 132 contains it (128 + 4), 64 and 2 do not. A flag
  // value that is not an integer, such as 128.0 or a string, does not lock. The subtype must be a
  // name in the exact case, and a stream does not pass as a dictionary although it has one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.annot);
    // Item 0 is the object, item 1 a dangling reference.
    auto edit = one_page("/Annots [4 0 R 99 0 R]", {c.annot});
    auto got = annotate::editable_annotation(edit, kPage, 0);
    if (c.kind) {
      ASSERT_TRUE(got) << error::fmt(got.error());
      EXPECT_EQ(got->kind, *c.kind);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.error);
    }
    // A reference to a missing object still occupies a place in the array, so index 1 exists and
    // fails as a Parse error, while index 2 is past the end and fails as a bad argument.
    auto dangling = annotate::editable_annotation(edit, kPage, 1);
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error(), CoreError::parse("la anotación no es un diccionario"));
    auto past = annotate::editable_annotation(edit, kPage, 2);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), CoreError::invalid_argument("no hay anotación 2 en la página"));
  }
  auto bare = one_page("");
  // A page with no /Annots behaves like one with an empty array.
  EXPECT_EQ(annotate::annotation_entry(bare, kPage, 0).error().message,
            "no hay anotación 0 en la página");
}

TEST(AnnotationAccess, KindNames) {
  // Takes the kinds by their numeric values 0 to 5 and sends each through its subtype name and
  // back. A kind with a higher value needs a higher bound here.
  for (std::uint8_t k = 0; k <= 5; ++k) {
    const auto kind = static_cast<annotate::AnnotKind>(k);
    EXPECT_EQ(annotate::annotation_kind(annotate::subtype_name(kind)), kind);
  }
  EXPECT_FALSE(annotate::annotation_kind("Link"));
  EXPECT_FALSE(annotate::annotation_kind("Widget"));
}

TEST(TextValues, StringObjects) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"caf\xC3\xA9", std::string("\xFE\xFF\0c\0a\0f\0\xE9", 10)},
      {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
      {"a\x0C"
       "b",
       std::string("\xFE\xFF\0a\0\x0C\0b", 8)},
      {"\xF0\x9F\x98\x80", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)},
      {"Plain ASCII 42", "Plain ASCII 42"},
  };
  // Printable ASCII with tab, line feed and carriage return is stored unchanged; a form feed or a
  // non-ASCII character turns the complete string into UTF-16 after FE FF. The expected strings
  // with zero bytes carry their length, as a plain literal would end at the first zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto obj = annotate::text_string_object(c.text);
    ASSERT_TRUE(obj.isString());
    EXPECT_EQ(obj.getStringValue(), c.bytes);
    EXPECT_EQ(annotate::string_object_text(obj), c.text);
  }
  // The byte order mark selects the encoding and is not part of the text. In the next check an odd
  // last byte cannot form a UTF-16 unit and is dropped.
  EXPECT_EQ(annotate::string_object_text(QPDFObjectHandle::newString("\xFE\xFF")), "");
  EXPECT_EQ(annotate::string_object_text(
                QPDFObjectHandle::newString(std::string("\xFE\xFF\x00\x48\x00", 5))),
            "H");
  // The mark EF BB BF selects UTF-8. The single byte E9 in the check after it has no mark and is
  // read as PDFDocEncoding, where it is é as well.
  EXPECT_EQ(annotate::string_object_text(QPDFObjectHandle::newString("\xEF\xBB\xBF\xC3\xA9")),
            "\xC3\xA9");
  EXPECT_EQ(annotate::string_object_text(QPDFObjectHandle::newString("\xE9")), "\xC3\xA9");
  // A name object is not a string and gives no text, which differs from an empty text.
  EXPECT_FALSE(annotate::string_object_text(QPDFObjectHandle::newName("/Text")));
}

TEST(TextValues, DateNow) {
  auto date = annotate::pdf_date_now();
  ASSERT_TRUE(date.isString());
  const std::string text = date.getStringValue();
  // The current time cannot be compared with a fixed value, so the form is checked: D:, fourteen
  // digits and a Z for UTC. regex_match has to cover the complete string, so nothing may follow
  // the Z.
  EXPECT_TRUE(std::regex_match(text, std::regex("D:20[0-9]{2}[01][0-9][0-3][0-9][0-2][0-9][0-5]"
                                                "[0-9][0-5][0-9]Z")))
      << text;
}

TEST(CheckedContent, RefusesNonFiniteReals) {
  using doc::Operand;
  using doc::Operation;
  const CoreError refused = CoreError::write("un número no finito no se puede escribir");
  // Operands are written first and the operator last, with single spaces between them and none at
  // the end.
  const std::vector<Operation> good = {{"re", {Operand::real(1.5f), Operand::integer(2)}}};
  auto encoded = doc::checked_encode_operations(good);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(std::string(encoded->begin(), encoded->end()), "1.5 2 re");
  // The bad number appears as a direct operand, inside an array in the second operation, and
  // inside a dictionary, so the check has to go through nested values and the complete list.
  for (float bad : {kNaN, kInf, -kInf}) {
    const std::vector<std::vector<Operation>> cases = {
        {{"m", {Operand::real(bad), Operand::real(0)}}},
        {{"q", {}}, {"TJ", {Operand::array({Operand::integer(1), Operand::real(bad)})}}},
        {{"BDC", {Operand::name("Span"), Operand::dict({{"W", Operand::real(bad)}})}}},
    };
    for (const auto& ops : cases) {
      auto got = doc::checked_encode_operations(ops);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), refused);
    }
    ASSERT_FALSE(doc::checked_real(bad));
    EXPECT_EQ(doc::checked_real(bad).error(), refused);
  }
  auto r = doc::checked_real(0.1f);
  ASSERT_TRUE(r);
  // The shortest text for the float is written, not the longer decimal expansion of its binary
  // value.
  EXPECT_EQ(r->getRealValue(), "0.1");
}

// Pages 1 and 2 (objects 10 and 12) name one array object 4; page 3 has its
// own array object 5, page 4 a number as /Annots.
incremental::IncrementalEdit shared_annots_pdf() {
  auto raw = testing::raw_pages({RawPage("", "/Annots 4 0 R"), RawPage("", "/Annots 4 0 R"),
                                 RawPage("", "/Annots 5 0 R"), RawPage("", "/Annots 3")});
  // One item is a reference and one a direct dictionary. The direct one matters: a copy of the
  // array alone would still share it between pages 1 and 2.
  raw.object(4, "[6 0 R << /Subtype /Square /Rect [0 0 5 5] >>]");
  raw.object(5, "[6 0 R]");
  raw.object(6, "<< /Subtype /Circle /Rect [0 0 1 1] >>");
  return open(raw.build());
}

TEST(OwnPageAnnots, SharedArraysAreCopiedForThePageChanged) {
  auto edit = shared_annots_pdf();
  const ObjectRef p1{10, 0}, p2{12, 0}, p3{14, 0}, p4{16, 0};

  // A page whose array no other page names changes the array object.
  auto own3 = incremental::own_page_annots(edit, p3);
  ASSERT_TRUE(own3) << error::fmt(own3.error());
  EXPECT_EQ(ObjectRef::of(*own3), (ObjectRef{5, 0}));
  // The change belongs to the array object, so the page dictionary stays out of the revision.
  EXPECT_TRUE(edit.revision.objects.contains(ObjectRef{5, 0}));
  EXPECT_FALSE(edit.revision.objects.contains(p3));

  // Page 1 gets a direct copy; a change to it, even of a direct item, does
  // not reach page 2.
  auto own1 = incremental::own_page_annots(edit, p1);
  ASSERT_TRUE(own1);
  EXPECT_FALSE(own1->isIndirect());
  // The copy lies directly in the page, so here it is the page that is rewritten, while the shared
  // object 4 stays untouched for page 2.
  EXPECT_TRUE(edit.revision.objects.contains(p1));
  EXPECT_FALSE(edit.revision.objects.contains(ObjectRef{4, 0}));
  // Marks the direct item before item 0 is erased, since the erasure moves it to index 0.
  own1->getArrayItem(1).replaceKey("/Moved", QPDFObjectHandle::newBool(true));
  own1->eraseItem(0);
  EXPECT_EQ(incremental::page_annots(edit, p1).size(), 1u);
  auto shared = incremental::page_annots(edit, p2);
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_FALSE(shared[1].hasKey("/Moved"));

  // Page 2 is now the only one naming object 4, which it changes itself.
  auto own2 = incremental::own_page_annots(edit, p2);
  ASSERT_TRUE(own2);
  // This depends on the step before: page 1 now has its own array, so the count of pages naming
  // object 4 has fallen to one and no copy is needed.
  EXPECT_EQ(ObjectRef::of(*own2), (ObjectRef{4, 0}));

  // A number as /Annots becomes a new direct array.
  auto own4 = incremental::own_page_annots(edit, p4);
  // Unlike a reference to a missing object, a value of the wrong type is replaced without an
  // error.
  ASSERT_TRUE(own4);
  EXPECT_TRUE(own4->isArray());
  EXPECT_EQ(own4->getArrayNItems(), 0);

  // Takes the edit over by move, so it comes after the last look at it. The qpdf check covers both
  // an array changed in place and arrays placed directly in a page.
  auto out = incremental::write_increment(std::move(edit));
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(testing::qpdf_check(*out).status, 0);
}

TEST(OwnPageAnnots, MissingArrayObjectAndBrokenPage) {
  auto dangling = one_page("/Annots 9 0 R");
  auto got = incremental::own_page_annots(dangling, kPage);
  // The reference names an object that does not exist, and the call fails instead of starting an
  // empty array.
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, CoreErrorKind::Parse);
  EXPECT_TRUE(got.error().message.starts_with("objeto (9, 0)")) << got.error().message;

  auto edit = one_page("");
  // What is required is a dictionary; the object's /Type is not checked, so a font passes.
  auto not_page = incremental::own_page_annots(edit, ObjectRef{3, 0});  // the font: a dictionary
  EXPECT_TRUE(not_page);
  auto content = incremental::own_page_annots(edit, ObjectRef{11, 0});  // a stream
  // A stream has a dictionary of its own but is not one, so it is refused as a page.
  ASSERT_FALSE(content);
  EXPECT_TRUE(content.error().message.starts_with("la página no es un diccionario: "))
      << content.error().message;
}

}  // namespace
}  // namespace zv
