/*
 * Checks how pages are listed, picked by number and measured. The page map holds the object
 * references in reading order; selections turn page numbers counted from 1 into those references,
 * and the geometry functions take a reference and look up boxes and rotation on the page or its
 * ancestors. Listing comes in two forms, one that reports an empty document as an error and one
 * that returns an empty map. Damaged trees and odd values must end in a default or an error, not
 * in an endless walk.
 */
#include <gtest/gtest.h>

#include "zvcore/doc.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::PageShape;
using testing::PdfBuilder;
using testing::RawPdf;

PdfDocument load(const Bytes& bytes) {
  auto doc = doc::load_document(bytes);
  EXPECT_TRUE(doc) << error::fmt(doc.error());
  return std::move(*doc);
}

TEST(PageSelection, ResolvesInCallerOrder) {
  PageMap map;
  // Pages 1 to 5 get object numbers 10 to 50, so a mix-up of page number and object number would
  // show: page 3 is object 30.
  for (std::uint32_t n = 1; n <= 5; ++n) map.push_back({n * 10, 0});
  auto picked = doc::select_pages_numbered(map, {3, 1, 3});
  ASSERT_TRUE(picked);
  ASSERT_EQ(picked->size(), 3u);
  EXPECT_EQ((*picked)[0], (std::pair<std::uint32_t, ObjectRef>{3, {30, 0}}));
  EXPECT_EQ((*picked)[1].first, 1u);
  EXPECT_EQ((*picked)[2].first, 3u);
  // An empty selection means all pages.
  auto all = doc::select_pages(map, {});
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, map);

  struct Bad {
    PageSelection selection;
    const char* message;
  } bad[] = {{{6}, "la página 6 no existe en el PDF"},
             {{0}, "la página 0 no existe en el PDF"},
             {{2, 9, 12}, "la página 9 no existe en el PDF"}};
  // One bad number refuses the whole selection, and the first one in the caller's order is named:
  // {2, 9, 12} reports 9.
  for (const auto& c : bad) {
    auto r = doc::select_pages(map, c.selection);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::invalid_argument(c.message));
  }
}

TEST(PageMap, EmptyTreeErrors) {
  auto plain = load(PdfBuilder().build());
  auto r = doc::get_pages_or_err(plain);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::parse("el PDF de entrada no tiene páginas"));

  // The empty password lets the file load, but when it then shows no pages the error is Encrypted
  // rather than Parse.
  auto locked = load(PdfBuilder().encrypt({.user_password = ""}).build());
  auto e = doc::get_pages_or_err(locked);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), CoreError::encrypted(std::string(kEncryptedInputMessage)));
  // The unchecked map is simply empty.
  EXPECT_TRUE(doc::page_map(plain).empty());
  EXPECT_TRUE(doc::page_map(locked).empty());
  auto three = load(PdfBuilder().pages(3).nested().build());
  EXPECT_EQ(doc::page_map(three), doc::get_pages_or_err(three).value());
}

TEST(PageGeometry, VisibleBox) {
  struct Case {
    const char* name;
    PageShape shape;
    std::array<float, 4> box;
  } cases[] = {
      {"no media box", {.media_box = std::nullopt}, {0, 0, 595, 842}},
      {"media only", {.media_box = testing::Box{0, 0, 200, 300}}, {0, 0, 200, 300}},
      {"zero-width crop ignored",
       {.media_box = testing::Box{0, 0, 600, 800}, .crop_box = testing::Box{100, 100, 100, 500}},
       {0, 0, 600, 800}},
      {"crop normalised",
       {.media_box = testing::Box{0, 0, 600, 800}, .crop_box = testing::Box{500, 700, 100, 100}},
       {100, 100, 500, 700}},
      {"crop beyond media kept",
       {.media_box = testing::Box{0, 0, 100, 100}, .crop_box = testing::Box{-50, -50, 900, 900}},
       {-50, -50, 900, 900}},
      {"media reversed", {.media_box = testing::Box{612, 792, 0, 0}}, {0, 0, 612, 792}},
  };
  // Corners may come in either order and are sorted. A crop box without width falls back to the
  // media box, a larger one is not clipped to it, and without both boxes the page measures 595 by
  // 842.
  for (const auto& c : cases) {
    auto doc = load(PdfBuilder().page(c.shape).build());
    auto page = doc::get_pages_or_err(doc)->front();
    auto g = doc::page_geometry(doc, page);
    EXPECT_EQ((std::array<float, 4>{g.left, g.bottom, g.right, g.top}), c.box) << c.name;
  }
}

TEST(PageGeometry, InheritedAndIndirectBoxes) {
  // The page's /MediaBox is a reference (skipped); the parent's direct one counts.
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] /Rotate 90 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox 4 0 R >>");
  raw.object(4, "[0 0 50 50]");
  auto doc = load(raw.build());
  const ObjectRef page{3, 0};
  auto g = doc::page_geometry(doc, page);
  EXPECT_EQ(g.right, 300);
  EXPECT_EQ(g.top, 400);
  EXPECT_EQ(g.rotation, 90u);

  auto copy = doc::page_with_inherited(doc, page);
  // The copy gains /Rotate from the parent, while the page's own indirect /MediaBox stays,
  // although page_geometry passed over it.
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getKey("/Rotate").getIntValue(), 90);
  EXPECT_TRUE(copy->getKey("/MediaBox").isIndirect());      // own value kept as stored
  EXPECT_FALSE(doc::lookup(doc, page)->hasKey("/Rotate"));  // document unchanged

  auto missing = doc::page_with_inherited(doc, {99, 0});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::Parse);
  EXPECT_TRUE(missing.error().message.starts_with("página inválida: "));
}

TEST(PageGeometry, Rotation) {
  struct Case {
    std::string rotate;
    std::uint32_t expected;
  } cases[] = {{"450", 90},
               {"-90", 270},
               {"45", 90},
               {"44", 0},
               {"-45", 270},
               {"-44", 0},
               {"90.0", 0},
               {"180", 180},
               {"(90)", 0},
               {"-630", 90},
               {"9223372036854775807", 0},
               {"-9223372036854775807", 0}};
  // Integers round to the nearest quarter turn, halves away from zero, then wrap into 0 to 270:
  // -45 becomes -90 and so 270, and -630 plus two full turns is 90. Reals and strings count as 0.
  // The two huge values leave 7 and -7 after division by 360, so both give 0; adding to them
  // before reducing could overflow.
  for (const auto& c : cases) {
    auto doc = load(PdfBuilder().page({.extra = "/Rotate " + c.rotate}).build());
    EXPECT_EQ(doc::page_rotation(doc, doc::get_pages_or_err(doc)->front()), c.expected) << c.rotate;
  }
  auto inherited = load(PdfBuilder().nested().inherit("Rotate", "270").pages(1).build());
  EXPECT_EQ(doc::page_rotation(inherited, doc::get_pages_or_err(inherited)->front()), 270u);
}

TEST(InheritedAttribute, ParentLoopEnds) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 4 0 R >>");
  raw.object(4, "<< /Type /Pages /Parent 5 0 R >>");
  raw.object(5, "<< /Type /Pages /Parent 4 0 R >>");
  // The parents run from 3 to 4 to 5 and back to 4, with none of the attributes on the way, so a
  // lookup ends only if it notices the loop or limits its steps.
  auto doc = load(raw.build());
  EXPECT_FALSE(doc::inherited_attribute(doc, ObjectRef{3, 0}, "Resources"));
  EXPECT_FALSE(doc::page_rect(doc, ObjectRef{3, 0}, "MediaBox"));
  EXPECT_EQ(doc::page_rotation(doc, ObjectRef{3, 0}), 0u);
  // Starting from no object at all is allowed and finds nothing.
  EXPECT_FALSE(doc::inherited_attribute(doc, std::nullopt, "Rotate"));
}

}  // namespace
}  // namespace zv
