// The annotation listing of the document view.
#include <gtest/gtest.h>

#include "annotate_support.h"
#include "zvcore/annotate.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using annotate_test::listed;
using testing::RawPage;

TEST(AnnotationListing, EveryUsableItemWithItsArrayPosition) {
  // Items: link, missing object, highlight (/F 4), locked highlight, note
  // without contents, note with UTF-16 contents, popup, widget, no /Rect,
  // /Rect of three numbers, no /Subtype, a direct dictionary.
  auto raw = testing::raw_pages(
      {RawPage("",
               "/Annots [4 0 R 99 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 12 0 R 13 0 R 14 0 R "
               "15 0 R << /Subtype /Ink /Rect [1 2 3 4] /Contents 16 0 R >>]",
               {0, 0, 600, 800})});
  raw.object(4, "<< /Subtype /Link /Rect [100 200 150 260] >>");
  raw.object(5, "<< /Subtype /Highlight /F 4 /Rect [100 200 150 260] >>");
  raw.object(6, "<< /Subtype /Highlight /F 132 /Rect [0 0 10 10] >>");
  raw.object(7, "<< /Subtype /Text /Rect [0 0 24 24] >>");
  raw.object(8, "<< /Subtype /Text /Rect [0 0 24 24] /Contents <FEFF00480069> >>");
  raw.object(9, "<< /Subtype /Popup /Rect [0 0 10 10] >>");
  raw.object(12, "<< /Subtype /Widget /FT /Tx /Rect [0 0 10 10] >>");
  raw.object(13, "<< /Subtype /Square >>");
  raw.object(14, "<< /Subtype /Square /Rect [0 0 10] >>");
  raw.object(15, "<< /Rect [0 0 10 10] /Contents (plain) >>");
  raw.object(16, "(by reference)");
  const auto list = listed(raw.build());

  struct Want {
    std::uint64_t index;
    const char* subtype;
    std::optional<std::string> contents;
    bool editable;
    std::uint8_t kind;
  } want[] = {
      {0, "Link", std::nullopt, false, 255},
      {2, "Highlight", std::nullopt, true, 0},
      {3, "Highlight", std::nullopt, false, 0},
      {4, "Text", std::nullopt, true, 3},
      {5, "Text", "Hi", true, 3},
      {6, "Popup", std::nullopt, false, 255},
      {7, "Widget", std::nullopt, false, 255},
      {10, "", "plain", false, 255},
      {11, "Ink", "by reference", true, 5},
  };
  ASSERT_EQ(list.size(), std::size(want));
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].index, want[i].index);
    EXPECT_EQ(list[i].subtype, want[i].subtype);
    EXPECT_EQ(list[i].contents, want[i].contents);
    EXPECT_EQ(list[i].editable, want[i].editable);
    EXPECT_EQ(list[i].kind, want[i].kind);
    EXPECT_EQ(list[i].page, 1u);
  }
  // The link's rectangle seen from the top-left corner of an unrotated page.
  EXPECT_EQ(list[0].x, 100);
  EXPECT_EQ(list[0].y, 540);
  EXPECT_EQ(list[0].width, 50);
  EXPECT_EQ(list[0].height, 60);
}

TEST(AnnotationListing, RotationCropBoxAndPages) {
  auto raw = testing::raw_pages(
      {RawPage(), RawPage(), RawPage("", "/Rotate 270 /Annots [4 0 R]", {0, 0, 600, 800}),
       RawPage("", "/CropBox [50 50 550 750] /Annots [4 0 R 4 0 R]", {0, 0, 600, 800})});
  raw.object(4, "<< /Subtype /Square /Rect [150 260 100 200] >>");
  const auto list = listed(raw.build());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].page, 3u);
  EXPECT_EQ(list[0].x, 540);
  EXPECT_EQ(list[0].y, 450);
  EXPECT_EQ(list[0].width, 60);
  EXPECT_EQ(list[0].height, 50);
  // One object twice on a page: listed twice.
  EXPECT_EQ(list[1].page, 4u);
  EXPECT_EQ(list[2].index, 1u);
  EXPECT_EQ(list[1].x, 50);
  EXPECT_EQ(list[1].y, 490);
}

TEST(AnnotationListing, BrokenStructureNeverFails) {
  // Items that lead to the catalog, to a page, to the page tree, into a
  // reference cycle, to a stream, to numbers; /Rect, /Subtype, /F and
  // /Contents of the wrong types; /Annots of the second page a cycle.
  auto raw = testing::raw_pages(
      {RawPage("", "/Annots [1 0 R 10 0 R 2 0 R 4 0 R 11 0 R 7 (x) 6 0 R 8 0 R 9 0 R 15 0 R]"),
       RawPage("", "/Annots 16 0 R")});
  raw.object(4, "5 0 R");
  raw.object(5, "4 0 R");
  raw.object(6, "<< /Subtype 7 /Rect [0 0 5 5 5] >>");
  raw.object(7, "<< /Subtype /Text /Rect 5 0 R /F /Locked /Contents 4 0 R >>");
  raw.object(8, "<< /Subtype /FreeText /Rect [0 0 10 10] /F 12.5 /Contents [1 2] /DA 3 >>");
  raw.object(9, "<< /Subtype /#FF#FE /Rect [0 0 1 1] /DA (\\377 garbage Tf rg) >>");
  raw.object(15, "<< /Subtype /Text /Rect [0 0 (a) 1] >>");
  raw.object(16, "[16 0 R << /Rect 16 0 R >>]");
  const auto list = listed(raw.build());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].index, 8u);
  EXPECT_EQ(list[0].subtype, "FreeText");
  EXPECT_FALSE(list[0].contents);
  EXPECT_TRUE(list[0].editable);
  EXPECT_EQ(list[1].subtype, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(AnnotationListing, OnlyUnopenableDocumentsFail) {
  const Bytes junk = testing::to_bytes("not a PDF at all");
  auto bad = annotate::list_annotations(junk);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CoreErrorKind::Parse);

  testing::RawPdf pageless;
  pageless.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pageless.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  auto empty = annotate::list_annotations(pageless.build());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), CoreError::parse("el PDF de entrada no tiene páginas"));

  // A protected document that opens without a password is listed.
  const Bytes locked = testing::PdfBuilder().pages(2).encrypt({"", "owner", 4}).build();
  auto list = annotate::list_annotations(locked);
  ASSERT_TRUE(list) << error::fmt(list.error());
  EXPECT_TRUE(list->empty());
}

}  // namespace
}  // namespace zv
