/*
 * Runs validate_permutation on bare lists and reorder_pages on small PDFs built in memory. An
 * order holds page numbers counted from 1, and the entry at position i names the old page that
 * moves to position i. Successful outputs are opened again and compared by page text, page
 * attributes and the targets of references. Refused inputs are compared by the kind or message of
 * their CoreError.
 */
#include "zvcore/tools/reorder.h"

#include <gtest/gtest.h>

#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::PageShape;
using testing::PdfBuilder;
using testing::RawPdf;
using Texts = std::vector<std::string>;

TEST(Reorder, ValidatesThePermutation) {
  struct Case {
    std::vector<std::uint32_t> order;
    std::size_t pages;
    std::string message;  // empty when valid
  };
  // Some rows break two rules at once and so fix which one is reported: {1, 2, 3} for two pages
  // gives the length message, not the range one, and {1, 5, 5} for three pages stops at the first
  // 5 as out of range before the repeat is seen.
  const Case cases[] = {
      {{1, 2, 3}, 2, "order tiene 3 elementos pero el PDF tiene 2 páginas"},
      {{1}, 2, "order tiene 1 elementos pero el PDF tiene 2 páginas"},
      {{1, 5, 5}, 3, "order contiene la página 5, fuera de rango 1..=3"},
      {{0, 1, 2}, 3, "order contiene la página 0, fuera de rango 1..=3"},
      {{2, 2, 1}, 3, "order repite la página 2"},
      {{3, 1, 2}, 3, ""},
  };
  for (const auto& c : cases) {
    auto result = reorder::validate_permutation(c.order, c.pages);
    if (c.message.empty()) {
      EXPECT_TRUE(result);
    } else {
      ASSERT_FALSE(result) << c.message;
      EXPECT_EQ(result.error(), CoreError::invalid_argument(c.message));
    }
  }
  // The length is checked before any entry is looked at.
  auto out = reorder::reorder_pages(testing::simple_pdf(2), std::vector<std::uint32_t>{9, 9, 9});
  // 9 is also out of range for two pages, so the count message below shows that reorder_pages
  // reports the same first failure as validate_permutation.
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "order tiene 3 elementos pero el PDF tiene 2 páginas");
}

// {3, 1, 2} is not its own inverse: read the wrong way round, as "old page 1 goes to position 3",
// it would give Page 2, Page 3, Page 1.
TEST(Reorder, PagesFollowTheOrder) {
  const Bytes pdf = testing::simple_pdf(3);
  auto out = reorder::reorder_pages(pdf, std::vector<std::uint32_t>{3, 1, 2});
  ASSERT_TRUE(out) << error::fmt(out.error());
  testing::expect_valid_pdf(*out, 3);
  EXPECT_EQ(testing::page_texts(*out), (Texts{"Page 3", "Page 1", "Page 2"}));

  auto same = reorder::reorder_pages(pdf, std::vector<std::uint32_t>{1, 2, 3});
  ASSERT_TRUE(same) << error::fmt(same.error());
  // The identity order is no shortcut: the file is written anew, so its bytes differ while the
  // pages read the same.
  EXPECT_NE(*same, pdf);
  EXPECT_EQ(testing::page_texts(*same), (Texts{"Page 1", "Page 2", "Page 3"}));
}

TEST(Reorder, NestedTreeBecomesFlatWithInheritedAttributes) {
  // With nullopt the page gets no box of its own and depends on the inherited one. The text uses
  // /F1, which only the inherited /Resources define.
  auto shape = [](int n, std::optional<testing::Box> box) {
    PageShape s;
    s.media_box = box;
    s.content = "BT /F1 24 Tf 20 100 Td (Page " + std::to_string(n) + ") Tj ET";
    return s;
  };
  const Bytes pdf = PdfBuilder()
                        .nested()
                        .inherit("MediaBox", "[0 0 200 400]")
                        .inherit("Rotate", "270")
                        .inherit("Resources",
                                 "<< /Font << /F1 << /Type /Font /Subtype /Type1 "
                                 "/BaseFont /Helvetica >> >> >>")
                        .page(shape(1, std::nullopt))
                        .page(shape(2, testing::Box{0, 0, 300, 300}))
                        .build();
  auto out = reorder::reorder_pages(pdf, std::vector<std::uint32_t>{2, 1});
  ASSERT_TRUE(out) << error::fmt(out.error());
  testing::expect_valid_pdf(*out, 2);
  EXPECT_EQ(testing::page_texts(*out), (Texts{"Page 2", "Page 1"}));
  // Old page 2 comes first and keeps its own box, while old page 1 shows the inherited 200 by 400
  // one.
  EXPECT_EQ(testing::page_key(*out, 1, "MediaBox"), "[ 0 0 300 300 ]");
  EXPECT_EQ(testing::page_key(*out, 2, "MediaBox"), "[ 0 0 200 400 ]");
  for (int page : {1, 2}) {
    EXPECT_EQ(testing::page_key(*out, page, "Rotate"), "270");
    EXPECT_NE(testing::page_key(*out, page, "Resources").find("/Helvetica"), std::string::npos);
  }
  auto q = testing::open_pdf(*out);
  auto root = q->getRoot().getKey("/Pages");
  EXPECT_EQ(root.getKey("/Count").getIntValue(), 2);
  // Comparing object ids proves the tree is flat: each page hangs directly from the root, with no
  // node between.
  for (auto page : q->getAllPages()) {
    EXPECT_EQ(page.getKey("/Parent").getObjGen(), root.getObjGen());
  }
}

TEST(Reorder, ReferencesToPagesFollowThem) {
  // Reversing four pages sends old page p to 5 - p, which gives the numbers expected below.
  auto out =
      reorder::reorder_pages(testing::interactive_pdf(), std::vector<std::uint32_t>{4, 3, 2, 1});
  ASSERT_TRUE(out) << error::fmt(out.error());
  testing::expect_valid_pdf(*out, 4);
  EXPECT_EQ(testing::page_texts(*out), (Texts{"Page 4", "Page 3", "Page 2", "Page 1"}));
  auto q = testing::open_pdf(*out);
  auto pages = q->getAllPages();
  // The first item of a /Dest array is a reference to the page object, so its position in the
  // output tells where the link now leads.
  auto dest_page = [&](QPDFObjectHandle annot) {
    return testing::page_number(*q, annot.getKey("/Dest").getArrayItem(0));
  };
  // Old page 1 (now 4) linked to old page 3 (now 2); old page 4 (now 1) to
  // old page 2 (now 3).
  EXPECT_EQ(dest_page(pages[3].getKey("/Annots").getArrayItem(0)), 2);
  EXPECT_EQ(dest_page(pages[0].getKey("/Annots").getArrayItem(1)), 3);
  EXPECT_EQ(testing::page_number(*q, q->getRoot().getKey("/OpenAction").getArrayItem(0)), 3);
  EXPECT_EQ(q->getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 1);
}

TEST(Reorder, RefusesABrokenCatalog) {
  // The page tree root held directly in the catalog.
  RawPdf raw;
  // The order {1} agrees with /Count 1, so the refusal comes from the direct /Pages and not from
  // the length check.
  raw.object(1, "<< /Type /Catalog /Pages << /Type /Pages /Kids [3 0 R] /Count 1 >> >>");
  raw.object(3, "<< /Type /Page /MediaBox [0 0 100 100] >>");
  auto direct_pages = reorder::reorder_pages(raw.build(), std::vector<std::uint32_t>{1});
  ASSERT_FALSE(direct_pages);
  EXPECT_EQ(direct_pages.error().kind, CoreErrorKind::Parse);
  EXPECT_TRUE(direct_pages.error().message.starts_with("/Catalog sin /Pages válido: "))
      << direct_pages.error().message;

  auto garbage =
      reorder::reorder_pages(testing::to_bytes("%PDF-1.7 nothing"), std::vector<std::uint32_t>{1});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, CoreErrorKind::Parse);
}

}  // namespace
}  // namespace zv
