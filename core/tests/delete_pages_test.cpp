/*
 * Checks page deletion by building small PDFs in memory, deleting pages by their 1-based number
 * and reopening the result with qpdf. Beyond the page texts, the tests look at the object graph:
 * what was pruned, how objects are numbered, what the page tree looks like and where links,
 * outlines and form fields point afterwards.
 */
#include "zvcore/tools/delete_pages.h"

#include <gtest/gtest.h>

#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::PageShape;
using testing::PdfBuilder;
using testing::RawPdf;
using Texts = std::vector<std::string>;

// The cases fix the order of the checks. An empty list is refused before the bytes are parsed, so
// even a non-PDF gives that message. Next comes the range check, which reports the smallest bad
// number: {7, 6} names 6 and {9, 0} names 0. Only then is deleting every page refused, counting
// distinct pages, so {1, 1} on a one-page file is caught there while {1, 9} reports page 9.
TEST(DeletePages, RefusesBadRequests) {
  struct Case {
    const char* name;
    Bytes pdf;
    std::vector<std::uint32_t> pages;
    std::string message;
  };
  const Case cases[] = {
      {"empty list, before loading",
       testing::to_bytes("not a pdf"),
       {},
       "no hay páginas que borrar"},
      {"page 0", testing::simple_pdf(5), {0}, "la página 0 no existe (el PDF tiene 5)"},
      {"smallest past the end",
       testing::simple_pdf(5),
       {7, 6},
       "la página 6 no existe (el PDF tiene 5)"},
      {"0 before past the end",
       testing::simple_pdf(5),
       {9, 0},
       "la página 0 no existe (el PDF tiene 5)"},
      {"every page", testing::simple_pdf(1), {1, 1}, "no se pueden borrar todas las páginas"},
      {"range before every page",
       testing::simple_pdf(1),
       {1, 9},
       "la página 9 no existe (el PDF tiene 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = delete_pages::delete_pages(c.pdf, c.pages);
    ASSERT_FALSE(out);
    // Compares the whole error, so the Spanish wording is part of what is tested.
    EXPECT_EQ(out.error(), CoreError::invalid_argument(c.message));
  }
  // With a page to delete, the same bytes do reach the parser, and its error kind comes back
  // instead.
  auto garbage =
      delete_pages::delete_pages(testing::to_bytes("not a pdf"), std::vector<std::uint32_t>{1});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, CoreErrorKind::Parse);
}

// The request is treated as a set: {3, 1, 3} and {1, 3} must give identical bytes, which also
// requires the output to be reproducible from run to run. The copy taken first shows that the
// input is left alone.
TEST(DeletePages, RemovesEachPageOnceAndPrunes) {
  const Bytes pdf = testing::simple_pdf(5);
  const Bytes before = pdf;
  auto a = delete_pages::delete_pages(pdf, std::vector<std::uint32_t>{3, 1, 3});
  auto b = delete_pages::delete_pages(pdf, std::vector<std::uint32_t>{1, 3});
  ASSERT_TRUE(a) << error::fmt(a.error());
  ASSERT_TRUE(b) << error::fmt(b.error());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(pdf, before);
  testing::expect_valid_pdf(*a, 3);
  EXPECT_EQ(testing::page_texts(*a), (Texts{"Page 2", "Page 4", "Page 5"}));
  EXPECT_EQ(testing::unreachable_objects(*a), 0);
  // Objects are numbered from 1 without gaps.
  auto q = testing::open_pdf(*a);
  // The table is a map sorted by object number, so counting along with it catches a gap left by a
  // removed object.
  int expected = 1;
  for (const auto& [og, entry] : q->getXRefTable()) EXPECT_EQ(og.getObj(), expected++);
}

TEST(DeletePages, ExtractionIsDeletionOfTheComplement) {
  auto out =
      delete_pages::delete_pages(testing::simple_pdf(5), std::vector<std::uint32_t>{1, 3, 5});
  ASSERT_TRUE(out) << error::fmt(out.error());
  testing::expect_valid_pdf(*out, 2);
  EXPECT_EQ(testing::page_texts(*out), (Texts{"Page 2", "Page 4"}));
}

TEST(DeletePages, FlattensTheTreeAndKeepsInheritedAttributes) {
  // Without a box of its own the page depends on the tree for its size. The number in its text
  // identifies it after the remaining pages shift.
  auto inherits_all = [](int n) {
    PageShape shape;
    shape.media_box.reset();
    shape.content = "BT /F1 24 Tf 20 100 Td (Page " + std::to_string(n) + ") Tj ET";
    return shape;
  };
  // This page overrides the inherited box, so flattening must not replace its value with the
  // ancestor's.
  PageShape own_box = inherits_all(2);
  own_box.media_box = testing::Box{0, 0, 500, 500};
  const Bytes pdf = PdfBuilder()
                        .nested()
                        .inherit("MediaBox", "[0 0 200 400]")
                        .inherit("Rotate", "90")
                        .inherit("Resources",
                                 "<< /Font << /F1 << /Type /Font /Subtype /Type1 "
                                 "/BaseFont /Helvetica >> >> >>")
                        .page(inherits_all(1))
                        .page(own_box)
                        .page(inherits_all(3))
                        .build();
  auto out = delete_pages::delete_pages(pdf, std::vector<std::uint32_t>{1});
  ASSERT_TRUE(out) << error::fmt(out.error());
  testing::expect_valid_pdf(*out, 2);
  // Output page 1 is the former page 2 with its own box; output page 2 is the former page 3, which
  // takes the inherited one.
  EXPECT_EQ(testing::page_key(*out, 1, "MediaBox"), "[ 0 0 500 500 ]");
  EXPECT_EQ(testing::page_key(*out, 2, "MediaBox"), "[ 0 0 200 400 ]");
  for (int page : {1, 2}) {
    EXPECT_EQ(testing::page_key(*out, page, "Rotate"), "90");
    EXPECT_NE(testing::page_key(*out, page, "Resources").find("/Helvetica"), std::string::npos);
  }
  EXPECT_EQ(testing::page_texts(*out), (Texts{"Page 2", "Page 3"}));
  auto q = testing::open_pdf(*out);
  auto root = q->getRoot().getKey("/Pages");
  // A flat tree means the root has no parent, lists both pages directly in /Kids, and is the very
  // object each page names as its /Parent. Comparing object ids tests identity rather than equal
  // contents.
  EXPECT_FALSE(root.hasKey("/Parent"));
  EXPECT_EQ(root.getKey("/Kids").getArrayNItems(), 2);
  for (auto page : q->getAllPages()) {
    EXPECT_EQ(page.getKey("/Parent").getObjGen(), root.getObjGen());
  }
}

TEST(DeletePages, CutsReferencesToRemovedPagesAndAnnotations) {
  auto out = delete_pages::delete_pages(testing::interactive_pdf(), std::vector<std::uint32_t>{2});
  ASSERT_TRUE(out) << error::fmt(out.error());
  testing::expect_valid_pdf(*out, 3);
  EXPECT_EQ(testing::unreachable_objects(*out), 0);
  EXPECT_EQ(testing::page_texts(*out), (Texts{"Page 1", "Page 3", "Page 4"}));
  auto q = testing::open_pdf(*out);
  auto pages = q->getAllPages();

  // The link to a kept page still reaches it; the link to the removed page
  // stays with null in its destination, as do the outline and open action.
  auto link1 = pages[0].getKey("/Annots").getArrayItem(0);
  // The former page 3 is now page 2, so the link is checked by the page object it reaches, not by
  // its old number.
  EXPECT_EQ(testing::page_number(*q, link1.getKey("/Dest").getArrayItem(0)), 2);
  auto annots4 = pages[2].getKey("/Annots");
  ASSERT_EQ(annots4.getArrayNItems(), 2);
  // An annotation also listed by a page that stays must survive the deletion.
  EXPECT_EQ(annots4.getArrayItem(0).getKey("/Contents").getUTF8Value(), "shared");
  auto link4 = annots4.getArrayItem(1);
  // Only the page reference is replaced by null; the view settings after it stay, so the
  // destination remains a well-formed array.
  EXPECT_EQ(link4.getKey("/Dest").unparse(), "[ null /XYZ 0 300 0 ]");
  EXPECT_EQ(q->getRoot().getKey("/OpenAction").unparse(), "[ null /Fit ]");
  auto outline = q->getRoot().getKey("/Outlines").getKey("/First");
  EXPECT_EQ(outline.getKey("/Dest").unparse(), "[ null /Fit ]");

  // The field whose only widget sat on the removed page left /Fields.
  EXPECT_EQ(q->getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 0);
  // An empty /Fields alone would not show that the widget is gone, so every object in the file is
  // searched.
  for (auto& object : q->getAllObjects()) {
    EXPECT_FALSE(object.isDictionary() && object.getKey("/Subtype").isNameAndEquals("/Widget"));
  }
}

// With page 4 deleted as well, no remaining page lists the shared annotation, so its object has to
// disappear too. The link on page 1 still reaches the former page 3, now page 2.
TEST(DeletePages, AnnotationOnlyRemovedPagesListGoes) {
  auto out =
      delete_pages::delete_pages(testing::interactive_pdf(), std::vector<std::uint32_t>{2, 4});
  ASSERT_TRUE(out) << error::fmt(out.error());
  testing::expect_valid_pdf(*out, 2);
  auto q = testing::open_pdf(*out);
  for (auto& object : q->getAllObjects()) {
    EXPECT_FALSE(object.isDictionary() && object.getKey("/Subtype").isNameAndEquals("/Text"));
  }
  auto first = q->getAllPages()[0];
  auto link1 = first.getKey("/Annots").getArrayItem(0);
  EXPECT_EQ(testing::page_number(*q, link1.getKey("/Dest").getArrayItem(0)), 2);
}

TEST(DeletePages, HostileAnnotsCannotTakeVitalObjects) {
  // Page 2 lists the catalog, page 1 and page 1's content as annotations.
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Page 1 takes its box and font from this node, so it cannot be drawn correctly if the node is
  // lost.
  raw.object(2,
             "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] "
             "/Resources << /Font << /F1 6 0 R >> >> >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
  // The list also names the page tree root, object 2. Removing all that a deleted page lists would
  // take down the structure the remaining page needs, so these objects must outlive it.
  raw.object(4, "<< /Type /Page /Parent 2 0 R /Annots [1 0 R 3 0 R 5 0 R 2 0 R] >>");
  raw.stream(5, "", "BT /F1 24 Tf 40 200 Td (Page 1) Tj ET");
  raw.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  auto out = delete_pages::delete_pages(raw.build(), std::vector<std::uint32_t>{2});
  ASSERT_TRUE(out) << error::fmt(out.error());
  testing::expect_valid_pdf(*out, 1);
  // Reading the text back needs the catalog, tree, page and content stream all intact.
  EXPECT_EQ(testing::page_texts(*out), (Texts{"Page 1"}));
}

}  // namespace
}  // namespace zv
