/*
 * Builds small PDFs object by object and checks what page_links and outline read back from them. A
 * test fills a RawPdf, builds its bytes, opens them through the fixture and compares the result
 * with values worked out by hand from the coordinates in the PDF source. The tests lean on fixed
 * object numbers: 10, 12 and 14 are the pages with indices 0, 1 and 2, and annotations start at
 * 40. PDF coordinates run up from the bottom left, while the expected rectangles and heights run
 * down from the top of the page as shown.
 */
#include <gtest/gtest.h>

#include <functional>

#include "pdfium_support.h"

namespace zv::testing {
namespace {

using pdfium::LinkToPage;
using pdfium::LinkToUri;
using pdfium::OutlineItem;
using pdfium::PageLink;
using pdfium::PageRect;

// Both arguments are raw PDF syntax. rect holds two opposite corners, and target is one or more
// whole entries such as /Dest or /A, so a test can give a link both, or a destination of a bad
// kind.
std::string link_annot(const std::string& rect, const std::string& target) {
  return "<< /Type /Annot /Subtype /Link /Rect [" + rect + "] /Border [0 0 0] " + target + " >>";
}

// Three pages with named destinations in the name tree (6) and in the
// catalog's /Dests dictionary (7).
RawPdf three_pages(const std::string& first_page_extra, const std::string& second_page_extra = "",
                   const std::string& catalog_extra = "") {
  // The catalog refers to objects 6 and 7 before they are added, so both must be defined below
  // under these numbers. catalog_extra lets the outline tests hang their /Outlines entry on the
  // same catalog.
  RawPdf raw = raw_pages({RawPage("", first_page_extra), RawPage("", second_page_extra), RawPage()},
                         "/Names << /Dests 6 0 R >> /Dests 7 0 R " + catalog_extra);
  // chap2 leads to page index 1. The name nowhere is present in the tree but its destination is
  // object 99, which is none of the pages, so the lookup succeeds and the target still fails.
  raw.object(6, "<< /Names [(chap2) [12 0 R /Fit] (nowhere) [99 0 R /Fit]] >>");
  raw.object(7, "<< /legacy [14 0 R /XYZ 0 0 0] >>");
  return raw;
}

class PdfiumLinksTest : public PdfiumTest {};

TEST_F(PdfiumLinksTest, TargetsInAnnotationOrder) {
  // Results are expected in the order of this array. Six of the twelve entries survive: 40 to 43,
  // 47 and 51.
  RawPdf raw = three_pages(
      "/Annots [40 0 R 41 0 R 42 0 R 43 0 R 44 0 R 45 0 R 46 0 R 47 0 R 48 0 R "
      "49 0 R 50 0 R 51 0 R]");
  raw.object(40, link_annot("72 700 200 720", "/A << /S /URI /URI (https://example.org/a?b=1) >>"));
  raw.object(41, link_annot("72 650 200 670", "/Dest [14 0 R /Fit]"));
  raw.object(42, link_annot("72 600 200 620", "/Dest (chap2)"));
  raw.object(43, link_annot("72 550 200 570", "/Dest /legacy"));
  // A string is looked up in the name tree of object 6, while the name /legacy on the next link is
  // looked up in the /Dests dictionary of object 7.
  raw.object(44, link_annot("72 500 200 520", "/A << /S /Launch /F (calc.exe) >>"));
  // A destination past the last page drops the link even with an action.
  raw.object(45, link_annot("72 450 200 470",
                            "/Dest [5 /Fit] /A << /S /URI /URI (https://example.org/x) >>"));
  raw.object(46, link_annot("72 400 200 420", "/Dest (nowhere)"));
  raw.object(47, link_annot("72 350 200 370", "/A << /S /GoTo /D [10 0 R /Fit] >>"));
  raw.object(48, link_annot("72 300 200 320", "/A << /S /JavaScript /JS (app.alert(1)) >>"));
  // An empty URI gives no link, just as the launch and JavaScript actions do.
  raw.object(49, link_annot("72 250 200 270", "/A << /S /URI /URI () >>"));
  raw.object(50, "<< /Type /Annot /Subtype /Square /Rect [72 200 200 220] >>");
  // The corners are given in reverse order. The rectangle must come out normalised: x 72, y 792 -
  // 170 = 622, width 128, height 20.
  raw.object(51, link_annot("200 170 72 150", "/A << /S /URI /URI (mailto:a@b.c) >>"));
  auto doc = open(raw.build());
  auto links = pdfium::page_links(doc, 0);
  ASSERT_TRUE(links) << error::fmt(links.error());
  // Rectangles are x, y, width, height on a page 792 points high. The first link spans y 700 to
  // 720, so its top lies 792 - 720 = 72 points down and it is 20 high.
  const std::vector<PageLink> expected = {
      {{72, 72, 128, 20}, LinkToUri{"https://example.org/a?b=1"}},
      {{72, 122, 128, 20}, LinkToPage{2}},
      {{72, 172, 128, 20}, LinkToPage{1}},
      // /XYZ 0 0 0 names the page's bottom.
      {{72, 222, 128, 20}, LinkToPage{2, 792.0f}},
      {{72, 422, 128, 20}, LinkToPage{0}},
      {{72, 622, 128, 20}, LinkToUri{"mailto:a@b.c"}},
  };
  ASSERT_EQ(links->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*links)[i], expected[i]) << i;
  // A page without annotations is a success with an empty list, not an error.
  auto none = pdfium::page_links(doc, 2);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(PdfiumLinksTest, RectanglesOnRotatedAndCroppedPages) {
  struct Case {
    int rotate;
    // Unturned, x is 100 - 20 = 80 and y is 780 - 260 = 520. At 90 degrees clockwise the bottom
    // edge becomes the left one, so x is 200 - 30 = 170, y is 100 - 20 = 80, and width and height
    // swap. At 270, x is 780 - 260 = 520 and y is 600 - 150 = 450.
    PageRect expected;
  } cases[] = {
      // Crop box [20 30 600 780]; the link covers x 100..150, y 200..260.
      {0, {80, 520, 50, 60}},
      {90, {170, 80, 60, 50}},
      {180, {450, 170, 50, 60}},
      {270, {520, 450, 60, 50}},
  };
  for (const auto& c : cases) {
    RawPdf raw = three_pages("/Annots [40 0 R] /CropBox [20 30 600 780] /Rotate " +
                             std::to_string(c.rotate));
    raw.object(40, link_annot("100 200 150 260", "/Dest [12 0 R /Fit]"));
    auto doc = open(raw.build());
    auto links = pdfium::page_links(doc, 0);
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 1u) << c.rotate;
    EXPECT_EQ((*links)[0].rect, c.expected) << c.rotate;
  }
}

// The height a destination names on page 3, whose crop box [10 100 600 700]
// is 600 points high (turned a quarter when rotate is 90).
TEST_F(PdfiumLinksTest, DestinationsNameAHeightOnTheirPage) {
  struct Case {
    int rotate;
    const char* dest;
    // Points down from the top of the shown page, or nullopt when the destination names no height.
    // /XYZ with 400 gives 700 - 400 = 300. A y of 50 would give 650 and is held to 600. With the
    // quarter turn, the left of 100 gives 100 - 10 = 90.
    std::optional<float> top;
  } cases[] = {
      {0, "[14 0 R /XYZ 50 400 0]", 300.0f},
      {0, "[14 0 R /XYZ null 400 null]", 300.0f},
      {0, "[14 0 R /XYZ 50 null 2]", std::nullopt},
      {0, "[14 0 R /FitH 300]", 400.0f},
      {0, "[14 0 R /FitBH 500]", 200.0f},
      {0, "[14 0 R /FitH null]", std::nullopt},
      {0, "[14 0 R /Fit]", std::nullopt},
      {0, "[14 0 R /FitV 100]", std::nullopt},
      {0, "[14 0 R /FitR 0 0 100 100]", std::nullopt},
      // Past the crop box: held to the page.
      {0, "[14 0 R /XYZ 0 900 0]", 0.0f},
      {0, "[14 0 R /XYZ 0 50 0]", 600.0f},
      // A named destination, through the name tree.
      {0, "(place)", 50.0f},
      // Turned: the left decides the height; a /FitH top runs across.
      {90, "[14 0 R /XYZ 100 400 0]", 90.0f},
      {90, "[14 0 R /FitH 300]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    RawPdf raw =
        raw_pages({RawPage("", "/Annots [40 0 R]"), RawPage(),
                   RawPage("", "/CropBox [10 100 600 700] /Rotate " + std::to_string(c.rotate))},
                  "/Names << /Dests 6 0 R >> /Outlines 5 0 R");
    // Present in each case, though just the (place) one refers to it: 700 - 650 = 50.
    raw.object(6, "<< /Names [(place) [14 0 R /FitH 650]] >>");
    raw.object(5, "<< /Type /Outlines /First 100 0 R /Last 100 0 R /Count 1 >>");
    // The outline entry carries the same destination text as the link, so both readers must agree
    // on page and height.
    raw.object(100, std::string("<< /Title (Heading) /Parent 5 0 R /Dest ") + c.dest + " >>");
    raw.object(40, link_annot("72 700 200 720", std::string("/Dest ") + c.dest));
    auto doc = open(raw.build());
    auto links = pdfium::page_links(doc, 0);
    ASSERT_TRUE(links) << error::fmt(links.error());
    ASSERT_EQ(links->size(), 1u);
    // A destination without a height still keeps its page, index 2 for object 14.
    EXPECT_EQ((*links)[0].target, (pdfium::LinkTarget{LinkToPage{2, c.top}}));
    // The same destination behind an action, and in the outline.
    const auto items = pdfium::outline(doc);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].page, 2u);
    EXPECT_EQ(items[0].top, c.top);
  }
  RawPdf action = raw_pages({RawPage("", "/Annots [40 0 R]"), RawPage(), RawPage()});
  // This document has no crop box on its third page, so the height is counted from 792: 792 - 692
  // = 100.
  action.object(40, link_annot("72 700 200 720", "/A << /S /GoTo /D [14 0 R /FitH 692] >>"));
  auto doc = open(action.build());
  auto links = pdfium::page_links(doc, 0);
  ASSERT_TRUE(links && links->size() == 1u);
  EXPECT_EQ((*links)[0].target, (pdfium::LinkTarget{LinkToPage{2, 100.0f}}));
}

// Finds the titles of a tree, depth first, as "title@page".
void flatten(const std::vector<OutlineItem>& items, std::vector<std::string>& out,
             std::size_t& count, std::size_t& depth, std::size_t level = 1) {
  // count, depth and out are added to and not cleared, so a caller that reuses them must reset
  // them first. The top level counts as depth 1, and an entry is pushed before its children, which
  // gives the depth-first order. An entry without a page is written as "title@-".
  for (const OutlineItem& item : items) {
    ++count;
    depth = std::max(depth, level);
    out.push_back(item.title + "@" + (item.page ? std::to_string(*item.page) : "-"));
    flatten(item.children, out, count, depth, level + 1);
  }
}

class PdfiumOutlineTest : public PdfiumTest {};

TEST_F(PdfiumOutlineTest, TreeWithTitlesAndPages) {
  RawPdf raw = three_pages("", "", "/Outlines 5 0 R");
  raw.object(5, "<< /Type /Outlines /First 100 0 R /Last 102 0 R /Count 3 >>");
  raw.object(100, "<< /Title (Intro) /Parent 5 0 R /Next 101 0 R /Dest [10 0 R /Fit] >>");
  // The hex string opens with the byte order mark FEFF, so the title is UTF-16BE and must arrive
  // as UTF-8, accent included. The page comes from a /GoTo action here, not from a /Dest.
  raw.object(101,
             "<< /Title <FEFF00430061007000ED00740075006C006F00200032> /Parent 5 0 R /Prev 100 0 R "
             "/Next 102 0 R /First 103 0 R /Last 104 0 R /Count 2 "
             "/A << /S /GoTo /D [12 0 R /Fit] >> >>");
  raw.object(103, "<< /Title (Sub A) /Parent 101 0 R /Next 104 0 R /Dest (chap2) >>");
  raw.object(104, "<< /Title (Sub B) /Parent 101 0 R /Prev 103 0 R /Dest (nowhere) >>");
  // A web action leads to no page, but the entry stays in the tree with its title.
  raw.object(102,
             "<< /Title (Web) /Parent 5 0 R /Prev 101 0 R /A << /S /URI /URI (https://x.y) >> >>");
  auto doc = open(raw.build());
  const auto items = pdfium::outline(doc);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "Intro");
  EXPECT_EQ(items[0].page, 0u);
  EXPECT_EQ(items[1].title, "Capítulo 2");
  EXPECT_EQ(items[1].page, 1u);
  ASSERT_EQ(items[1].children.size(), 2u);
  EXPECT_EQ(items[1].children[0].title, "Sub A");
  EXPECT_EQ(items[1].children[0].page, 1u);  // named destination resolved
  EXPECT_EQ(items[1].children[1].title, "Sub B");
  EXPECT_EQ(items[1].children[1].page, std::nullopt);  // a name that leads nowhere
  EXPECT_EQ(items[2].title, "Web");
  EXPECT_EQ(items[2].page, std::nullopt);
  // A document without an outline gives an empty list.
  EXPECT_TRUE(pdfium::outline(open(simple_pdf(2))).empty());
}

TEST_F(PdfiumOutlineTest, DepthAndSizeAreBounded) {
  // 40 levels, one entry each.
  RawPdf deep = three_pages("", "", "/Outlines 5 0 R");
  deep.object(5, "<< /Type /Outlines /First 200 0 R /Last 200 0 R /Count 40 >>");
  for (int i = 0; i < 40; ++i) {
    // Entry i is object 200 + i, so its parent is 199 + i and its child 201 + i. The first hangs
    // from the outline root, and the last, object 239, has no child.
    const std::string parent = i == 0 ? "5" : std::to_string(199 + i);
    std::string kids = i < 39 ? "/First " + std::to_string(201 + i) + " 0 R /Last " +
                                    std::to_string(201 + i) + " 0 R /Count 1 "
                              : "";
    deep.object(200 + i, "<< /Title (L" + std::to_string(i + 1) + ") /Parent " + parent + " 0 R " +
                             kids + "/Dest [10 0 R /Fit] >>");
  }
  std::vector<std::string> titles;
  std::size_t count = 0, depth = 0;
  flatten(pdfium::outline(open(deep.build())), titles, count, depth);
  // Levels 33 to 40 are cut. With one entry per level, the count equals the depth.
  EXPECT_EQ(depth, 32u);
  EXPECT_EQ(count, 32u);

  // A first entry with 20 children, then 10,050 siblings: 10,000 entries in
  // depth-first order survive.
  RawPdf wide = three_pages("", "", "/Outlines 5 0 R");
  const int siblings = 10050;
  // Siblings take objects 1000 to 999 + 10050 = 11049, clear of the children at 300 to 319.
  wide.object(5, "<< /Type /Outlines /First 1000 0 R /Last " + std::to_string(999 + siblings) +
                     " 0 R /Count " + std::to_string(siblings) + " >>");
  for (int i = 0; i < siblings; ++i) {
    std::string entry = "<< /Title (T" + std::to_string(i) + ") /Parent 5 0 R ";
    if (i + 1 < siblings) entry += "/Next " + std::to_string(1001 + i) + " 0 R ";
    if (i == 0) entry += "/First 300 0 R /Last 319 0 R /Count 20 ";
    wide.object(1000 + i, entry + ">>");
  }
  for (int i = 0; i < 20; ++i) {
    std::string entry = "<< /Title (C" + std::to_string(i) + ") /Parent 1000 0 R ";
    if (i + 1 < 20) entry += "/Next " + std::to_string(301 + i) + " 0 R ";
    wide.object(300 + i, entry + ">>");
  }
  // flatten adds to these, so the figures of the deep tree must go first.
  titles.clear();
  count = depth = 0;
  const auto items = pdfium::outline(open(wide.build()));
  flatten(items, titles, count, depth);
  EXPECT_EQ(count, pdfium::kMaxOutlineEntries);
  ASSERT_EQ(items[0].children.size(), 20u);
  // The children of T0 use up 20 of the 10,000 entries, which leaves 9,980 at the top level, T0 to
  // T9979.
  EXPECT_EQ(items.size(), 10000u - 20u);
  EXPECT_EQ(items.back().title, "T9979");

  // A sibling chain that loops ends.
  RawPdf loop = three_pages("", "", "/Outlines 5 0 R");
  loop.object(5, "<< /Type /Outlines /First 300 0 R /Last 302 0 R /Count 3 >>");
  loop.object(300, "<< /Title (A) /Parent 5 0 R /Next 301 0 R >>");
  loop.object(301, "<< /Title (B) /Parent 5 0 R /Next 302 0 R >>");
  // The /Next of the last entry points back to the first, so following the chain alone would never
  // end.
  loop.object(302, "<< /Title (C) /Parent 5 0 R /Next 300 0 R >>");
  titles.clear();
  count = depth = 0;
  flatten(pdfium::outline(open(loop.build())), titles, count, depth);
  // The bound leaves open whether reading stops at the first repeat or at the entry limit. What is
  // fixed is that it ends and that A, B and C come first.
  EXPECT_LE(count, pdfium::kMaxOutlineEntries);
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles[0], "A@-");
  EXPECT_EQ(titles[2], "C@-");
}

}  // namespace
}  // namespace zv::testing
