/*
 * Exercises bookmarks::add_bookmarks, which takes a PDF and a list of title and page pairs and
 * returns a PDF whose outline is that list. Successful output is read back by mutool as text and
 * by qpdf as objects, so a pass does not rest on one reader. The hand-built input already has an
 * outline, which shows that old entries are replaced and not added to. The failure cases fix which
 * error comes back when the list, a page number or the bytes are bad.
 */
#include "zvcore/tools/bookmarks.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Bytes;
using testing::RawPdf;

// mutool's listing of the outline: one line per entry, title and target.
std::string mutool_outline(const Bytes& pdf) {
  // mutool reads from disk, so the bytes go through a temporary file; the quotes keep its path one
  // shell word.
  const std::string path = testing::write_temp(pdf);
  return testing::run_command("mutool show '" + path + "' outline").output;
}

// A document with an outline of its own and a page mode that shows it.
Bytes outlined(int pages) {
  RawPdf raw;
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    // Page objects start at 10 to stay clear of the fixed objects 1 to 4; three pages give the
    // kids 10, 11 and 12.
    kids += std::to_string(10 + i) + " 0 R ";
    raw.object(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  }
  return raw.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /PageMode /UseOutlines >>")
      .object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>")
      .object(3, "<< /Type /Outlines /First 4 0 R /Last 4 0 R /Count 1 >>")
      .object(4, "<< /Title (Old entry) /Parent 3 0 R /Dest [10 0 R /XYZ 0 0 0] >>")
      .build();
}

// The handles belong to pdf, so they are usable only while this struct lives. qpdf reads the
// caller's buffer in place, so the bytes passed to read_outline must outlive it too.
struct Outline {
  QPDF pdf;
  QPDFObjectHandle root;
  std::vector<QPDFObjectHandle> items;
  std::vector<QPDFObjectHandle> pages;
};

// Reads the outline back through qpdf, following /First and /Next.
std::unique_ptr<Outline> read_outline(const Bytes& bytes) {
  auto o = std::make_unique<Outline>();
  o->pdf.processMemoryFile("out", reinterpret_cast<const char*>(bytes.data()), bytes.size());
  o->root = o->pdf.getRoot().getKey("/Outlines");
  o->pages = o->pdf.getAllPages();
  // A missing /Next reads as null and ends the walk; the cap of 100 items stops a chain that loops
  // back on itself.
  for (auto item = o->root.getKey("/First"); item.isDictionary() && o->items.size() < 100;
       item = item.getKey("/Next")) {
    o->items.push_back(item);
  }
  return o;
}

TEST(Bookmarks, WritesFlatOutlineReadBackByMutool) {
  const auto input = outlined(3);
  const auto before = input;
  const std::vector<NewBookmark> entries = {
      {"Intro", 1}, {"Capítulo 1", 3}, {"Again", 3}, {"", 2}, {"Emoji \xF0\x9F\x98\x80", 1}};
  auto out = bookmarks::add_bookmarks(input, entries);
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(input, before);
  auto check = testing::qpdf_check(*out);
  EXPECT_EQ(check.status, 0) << check.output;

  EXPECT_EQ(mutool_outline(*out),
            "|\t\"Intro\"\t#page=1&view=Fit\n"
            "|\t\"Capítulo 1\"\t#page=3&view=Fit\n"
            "|\t\"Again\"\t#page=3&view=Fit\n"
            "|\t\"\"\t#page=2&view=Fit\n"
            "|\t\"Emoji \xF0\x9F\x98\x80\"\t#page=1&view=Fit\n");

  auto o = read_outline(*out);
  ASSERT_EQ(o->items.size(), entries.size());
  EXPECT_FALSE(o->root.hasKey("/Type"));
  EXPECT_EQ(o->root.getKey("/Count").getIntValue(), 5);
  // Comparing object numbers shows that both handles name the same object, not merely equal
  // dictionaries.
  EXPECT_EQ(o->root.getKey("/Last").getObjGen(), o->items.back().getObjGen());
  EXPECT_EQ(o->pdf.getRoot().getKey("/PageMode").getName(), "/UseOutlines");

  // Titles: ASCII as its own bytes, anything else as UTF-16BE with a mark.
  EXPECT_EQ(o->items[0].getKey("/Title").getStringValue(), "Intro");
  // The length is explicit because the string holds zero bytes: 2 for the mark plus 10 characters
  // of 2 bytes make 22. The literal is split before "1" so that \0 and 1 are not read as one octal
  // escape.
  EXPECT_EQ(o->items[1].getKey("/Title").getStringValue(),
            std::string("\xFE\xFF\0C\0a\0p\0\xED\0t\0u\0l\0o\0 \0"
                        "1",
                        22));
  EXPECT_EQ(o->items[3].getKey("/Title").getStringValue(), "");
  // The emoji lies above U+FFFF and takes a surrogate pair, D83D DE00: 2 + 6 * 2 + 4 = 18 bytes.
  EXPECT_EQ(o->items[4].getKey("/Title").getStringValue(),
            std::string("\xFE\xFF\0E\0m\0o\0j\0i\0 \xD8\x3D\xDE\x00", 18));

  const int targets[] = {1, 3, 3, 2, 1};
  for (std::size_t i = 0; i < o->items.size(); ++i) {
    SCOPED_TRACE(i);
    auto item = o->items[i];
    EXPECT_EQ(item.getKey("/Parent").getObjGen(), o->root.getObjGen());
    EXPECT_EQ(item.hasKey("/Prev"), i > 0);
    if (i > 0) {
      EXPECT_EQ(item.getKey("/Prev").getObjGen(), o->items[i - 1].getObjGen());
    }
    EXPECT_EQ(item.getKey("/F").getIntValue(), 0);
    EXPECT_EQ(item.getKey("/C").unparse(), "[ 0 0 0 ]");
    EXPECT_FALSE(item.hasKey("/Dest") || item.hasKey("/First") || item.hasKey("/Count"));
    auto action = item.getKey("/A");
    EXPECT_EQ(action.getKey("/S").getName(), "/GoTo");
    auto dest = action.getKey("/D");
    ASSERT_EQ(dest.getArrayNItems(), 2);
    // Targets count pages from 1 and the vector from 0. The destination must refer to the page
    // object itself, not to a page number.
    EXPECT_EQ(dest.getArrayItem(0).getObjGen(),
              o->pages[static_cast<std::size_t>(targets[i] - 1)].getObjGen());
    EXPECT_EQ(dest.getArrayItem(1).getName(), "/Fit");
  }
}

TEST(Bookmarks, SingleEntry) {
  auto out =
      bookmarks::add_bookmarks(testing::simple_pdf(2), std::vector<NewBookmark>{{"Only", 2}});
  ASSERT_TRUE(out) << error::fmt(out.error());
  auto o = read_outline(*out);
  ASSERT_EQ(o->items.size(), 1u);
  EXPECT_EQ(o->root.getKey("/First").getObjGen(), o->root.getKey("/Last").getObjGen());
  EXPECT_EQ(o->root.getKey("/Count").getIntValue(), 1);
  EXPECT_FALSE(o->items[0].hasKey("/Prev") || o->items[0].hasKey("/Next"));
  EXPECT_EQ(mutool_outline(*out), "|\t\"Only\"\t#page=2&view=Fit\n");
}

TEST(Bookmarks, Failures) {
  const auto pdf = outlined(3);
  struct Case {
    Bytes input;
    std::vector<NewBookmark> entries;
    CoreError expected;
  };
  // In the last case pages 4 and 9 are both past the end of a three-page document, and the error
  // names the first in list order.
  const std::vector<Case> cases = {
      // The list is checked before the bytes are read.
      {testing::to_bytes("not a pdf"),
       {},
       CoreError::invalid_argument("entries no puede estar vacío")},
      {pdf, {{"A", 1}, {"B", 0}}, CoreError::invalid_argument("la página 0 no existe en el PDF")},
      {pdf, {{"A", 4}, {"B", 9}}, CoreError::invalid_argument("la página 4 no existe en el PDF")},
  };
  for (const auto& c : cases) {
    auto out = bookmarks::add_bookmarks(c.input, c.entries);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.expected);
  }
  // The list passes its own check here, so the unreadable bytes are what fails.
  auto out =
      bookmarks::add_bookmarks(testing::to_bytes("not a pdf"), std::vector<NewBookmark>{{"A", 1}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, CoreErrorKind::Parse);
}

}  // namespace
}  // namespace zv
