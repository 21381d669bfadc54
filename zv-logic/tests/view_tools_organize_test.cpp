// The form models of the organize, convert and page-geometry tool pages.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "zvlogic/view/tools/bookmarks.h"
#include "zvlogic/view/tools/choices.h"
#include "zvlogic/view/tools/n_up.h"
#include "zvlogic/view/tools/overlay.h"

namespace zv::tools_panel {
namespace {

constexpr guint kNone = G_MAXUINT;  // GTK's invalid position
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// A three-page document: which page texts make a row valid, and what the
// caption and the button say about one row.
TEST(BookmarkRows, PageTexts) {
  struct Case {
    const char* page;
    bool valid;
  };
  const Case cases[] = {
      {"1", true},           {" 2 ", true},  {"+3", true},   {"\t3\n", true}, {"0", false},
      {"x", false},          {"4", false},   {"", false},    {"++1", false},  {"-1", false},
      {"4294967296", false}, {"1.0", false}, {"2 3", false},
  };
  for (const Case& c : cases) {
    const BookmarkRows rows = {{.title = "Chapter", .page = c.page}};
    EXPECT_EQ(can_add_bookmarks(true, rows, 3), c.valid) << c.page;
    const BookmarkCaption caption = bookmark_error_caption(rows, 3);
    EXPECT_EQ(caption.visible, !c.valid) << c.page;
    if (!c.valid) {
      EXPECT_EQ(caption.text,
                "1 bookmark has an empty title or a page that doesn’t exist in the document.");
    }
  }
  // A title of spaces is a title; an empty one is not.
  EXPECT_TRUE(can_add_bookmarks(true, BookmarkRows{{.title = "  ", .page = "1"}}, 3));
  EXPECT_FALSE(can_add_bookmarks(true, BookmarkRows{{.title = "", .page = "1"}}, 3));
  // Without a document nothing runs, nor without pages.
  EXPECT_FALSE(can_add_bookmarks(false, BookmarkRows{{.title = "A", .page = "1"}}, 3));
  EXPECT_FALSE(can_add_bookmarks(true, BookmarkRows{{.title = "A", .page = "1"}}, 0));
}

// The page's edits in order, as its entries and buttons make them.
TEST(BookmarkRows, Edits) {
  BookmarkRows rows = tools::default_bookmark();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "Chapter 1");
  EXPECT_TRUE(can_add_bookmarks(true, rows, 3));
  EXPECT_FALSE(bookmark_error_caption(rows, 3).visible);

  add_bookmark(rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].title, "New");
  EXPECT_EQ(rows[1].page, "1");
  EXPECT_TRUE(can_add_bookmarks(true, rows, 3));

  EXPECT_TRUE(edit_bookmark_page(rows, 0, "0"));
  EXPECT_TRUE(edit_bookmark_title(rows, 1, ""));
  EXPECT_EQ(
      bookmark_error_caption(rows, 3),
      (BookmarkCaption{
          "2 bookmarks have an empty title or a page that doesn’t exist in the document.", true}));
  EXPECT_FALSE(can_add_bookmarks(true, rows, 3));
  // A handler of a row that is gone changes nothing.
  EXPECT_FALSE(edit_bookmark_page(rows, 2, "1"));
  EXPECT_FALSE(edit_bookmark_title(rows, 2, "x"));
  EXPECT_FALSE(remove_bookmark(rows, 2));
  EXPECT_EQ(rows.size(), 2u);

  // The first row out, the second moves up.
  EXPECT_TRUE(remove_bookmark(rows, 0));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].page, "1");
  EXPECT_TRUE(edit_bookmark_title(rows, 0, "Intro"));
  EXPECT_TRUE(can_add_bookmarks(true, rows, 3));

  // The last row removed: no caption, and nothing to add.
  EXPECT_TRUE(remove_bookmark(rows, 0));
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(bookmark_error_caption(rows, 3).visible);
  EXPECT_FALSE(can_add_bookmarks(true, rows, 3));
  // Adding to an empty list gives a valid row.
  add_bookmark(rows);
  EXPECT_TRUE(can_add_bookmarks(true, rows, 3));
}

TEST(ToolPageChoices, MegabytesAndDpi) {
  struct Case {
    double value;
    std::uint32_t megabytes;  // rounded half away from zero
    std::uint32_t dpi;        // fraction dropped
  };
  const Case cases[] = {
      {10, 10, 10},
      {9.5, 10, 9},
      {7.49, 7, 7},
      {7.4, 7, 7},
      {6.5, 7, 6},
      {151.7, 152, 151},
      {0.49, 0, 0},
      {0.4, 0, 0},
      {-3, 0, 0},
      {kNaN, 0, 0},
      {-kInf, 0, 0},
      {kInf, kU32Max, kU32Max},
      {4294967294.6, kU32Max, 4294967294},
      {4294967295.0, kU32Max, kU32Max},
      {1e12, kU32Max, kU32Max},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_megabytes(c.value), c.megabytes) << c.value;
    EXPECT_EQ(export_dpi(c.value), c.dpi) << c.value;
  }
  // Decimal megabytes, with no overflow at the top.
  EXPECT_EQ(megabyte_limit(7), 7'000'000u);
  EXPECT_EQ(megabyte_limit(1), 1'000'000u);
  EXPECT_EQ(megabyte_limit(50), 50'000'000u);
  EXPECT_EQ(megabyte_limit(kU32Max), 4'294'967'295'000'000u);
}

TEST(NUpPage, Preview) {
  struct Case {
    std::uint32_t pages;
    guint per_sheet;
    const char* text;
    bool visible;
  };
  const Case cases[] = {
      {7, 0, "7 pages → 4 sheets", true},  {7, 3, "7 pages → 1 sheet", true},
      {7, 1, "7 pages → 2 sheets", true},  {1, 0, "1 page → 1 sheet", true},
      {9, 2, "9 pages → 2 sheets", true},  {7, kNone, "7 pages → 4 sheets", true},  // 2 per sheet
      {0, 0, "0 pages → 0 sheets", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(n_up_preview(c.pages, c.per_sheet), (NUpPreview{c.text, c.visible}))
        << c.pages << " " << c.per_sheet;
  }
}

TEST(NUpPage, Settings) {
  const tools::NUpSettings first = n_up_settings({});
  EXPECT_EQ(first.pages_per_sheet, 2u);
  EXPECT_FALSE(first.landscape);
  EXPECT_EQ(first.margin, 24.0f);
  EXPECT_EQ(first.gap, 12.0f);
  EXPECT_TRUE(first.frame_lines);
  const tools::NUpSettings set = n_up_settings(
      {.per_sheet_index = 3, .orientation_index = 1, .margin = 0, .gutter = 48, .border = false});
  EXPECT_EQ(set.pages_per_sheet, 9u);
  EXPECT_TRUE(set.landscape);
  EXPECT_EQ(set.margin, 0.0f);
  EXPECT_EQ(set.gap, 48.0f);
  EXPECT_FALSE(set.frame_lines);
  EXPECT_EQ(n_up_settings({.per_sheet_index = kNone}).pages_per_sheet, 2u);
}

TEST(OverlayPage, HintAndFileLine) {
  const std::string repeat =
      "The first page of the top PDF is repeated on every page. This is what you want for a "
      "letterhead or a stamp.";
  const std::string sequential =
      "Each page is paired with its counterpart. If pages are left over or missing, you’ll be "
      "told.";
  EXPECT_EQ(overlay_mode_hint(0), repeat);
  EXPECT_EQ(overlay_mode_hint(1), sequential);
  EXPECT_EQ(overlay_mode_hint(kNone), sequential);
  // A file name is shown as written, markup characters included.
  EXPECT_EQ(overlay_file_text("R&D <b>.pdf"), "On top: R&D <b>.pdf");
  EXPECT_EQ(overlay_file_text("{0}.pdf"), "On top: {0}.pdf");
}

TEST(OverlayPage, Settings) {
  // The defaults: repeat, full opacity, in front, centred, shrunk to fit.
  const tools::OverlaySettings first = overlay_settings({});
  EXPECT_EQ(first.position, 0u);
  EXPECT_EQ(first.opacity, 1.0f);
  EXPECT_FALSE(first.page_by_page);
  EXPECT_FALSE(first.behind);
  EXPECT_TRUE(first.shrink_to_fit);
  // The slider's left end sends 0.05.
  const tools::OverlaySettings set = overlay_settings({.mode_index = 1,
                                                       .opacity = kOverlayOpacityMin,
                                                       .behind = true,
                                                       .position_index = 4,
                                                       .shrink_to_fit = false});
  EXPECT_EQ(set.opacity, 0.05f);
  EXPECT_TRUE(set.page_by_page);
  EXPECT_TRUE(set.behind);
  EXPECT_EQ(set.position, 4u);
  EXPECT_FALSE(set.shrink_to_fit);
  // No selection is not page by page.
  EXPECT_FALSE(overlay_settings({.mode_index = kNone}).page_by_page);
}

TEST(OverlayPage, ResultRows) {
  const tools::OverlayReport mismatch{
      .pages_overlaid = 3, .base_pages = 5, .overlay_pages = 3, .page_count_mismatch = true};
  EXPECT_EQ(overlay_result_rows(true, mismatch),
            (ReportRows{{RowKind::Warning,
                         "Only 3 of the 5 pages carry the overlay: the top PDF has 3 pages. The "
                         "rest were left untouched.",
                         {}}}));
  // A failed run, or pages that all got their overlay, add nothing.
  EXPECT_TRUE(overlay_result_rows(false, mismatch).empty());
  EXPECT_TRUE(overlay_result_rows(true, {.pages_overlaid = 5, .base_pages = 5, .overlay_pages = 1})
                  .empty());
}

}  // namespace
}  // namespace zv::tools_panel
