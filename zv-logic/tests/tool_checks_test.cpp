// The tool operations' own checks, run on bytes that are no PDF: a refused
// setting fails with its fixed text before the core is called; an accepted
// one reaches the core, which then fails to read the bytes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "zvlogic/tools/annotations.h"
#include "zvlogic/tools/append.h"
#include "zvlogic/tools/attachments.h"
#include "zvlogic/tools/bookmarks.h"
#include "zvlogic/tools/options.h"
#include "zvlogic/tools/overlay.h"
#include "zvlogic/tools/page_tools.h"
#include "zvlogic/tools/protection.h"
#include "zvlogic/tools/signature_image.h"
#include "zvlogic/tools/stamps.h"
#include "zvlogic/tools/strip_metadata.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::tools {
namespace {

const Bytes kNotAPdf = testing::to_bytes("not a pdf");

// One row of a check table. run already holds the settings and takes only the document, so
// operations with different parameters fit the same table.
struct CheckCase {
  std::string name;
  std::function<ToolOutcome(std::span<const std::uint8_t>)> run;
  // The own check's text, or empty when the settings must reach the core.
  std::string refusal;
};

// Every row has to fail, and the kind of failure shows how far the call got. An outcome other than
// Failed stops the table at that row, because ASSERT_NE returns from this helper; the EXPECT
// checks let later rows run.
void expect_cases(const std::vector<CheckCase>& cases) {
  for (const auto& c : cases) {
    const ToolOutcome outcome = c.run(kNotAPdf);
    const auto* failed = std::get_if<Failed>(&outcome);
    ASSERT_NE(failed, nullptr) << c.name;
    if (c.refusal.empty()) {
      // Only the kind is compared here, since the wording belongs to the core; it is printed to
      // help when the kind differs.
      EXPECT_EQ(failed->error.kind, CoreErrorKind::Parse)
          << c.name << ": " << failed->error.message;
    } else {
      // The whole error is compared, so rewording a refusal in an operation breaks its row here.
      EXPECT_EQ(failed->error, CoreError::invalid_argument(c.refusal)) << c.name;
    }
  }
}

// Every ordered comparison with NaN is false, so a check written as "below the minimum or above
// the maximum" would let it through.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Accepted angles are multiples of 90 in either direction, even beyond a full turn, as 450 shows.
// Zero is a multiple too, yet is refused, while 360 passes. INT32_MIN leaves a remainder of -38
// when divided by 90, so it is refused like 45.
TEST(ToolChecks, Rotate) {
  auto angle = [](std::int32_t a) {
    return [a](std::span<const std::uint8_t> pdf) { return rotate(pdf, a, {}); };
  };
  expect_cases({
      {"0", angle(0), "ángulo no válido"},
      {"45", angle(45), "ángulo no válido"},
      {"-45", angle(-45), "ángulo no válido"},
      {"int min", angle(INT32_MIN), "ángulo no válido"},
      {"-90", angle(-90), ""},
      {"90", angle(90), ""},
      {"whole turn", angle(360), ""},
      {"450", angle(450), ""},
  });
}

TEST(ToolChecks, Crop) {
  // The fields are text as typed, in the order left, bottom, right, top.
  auto fields = [](std::string l, std::string b, std::string r, std::string t) {
    return [=](std::span<const std::uint8_t> pdf) {
      return crop(pdf, CropFields{l, b, r, t, false}, {});
    };
  };
  // One text covers both unreadable numbers and rectangles without area. "1.000,5" read as 1000.5
  // would lie left of 2000 and make a valid rectangle, so that row can fail only on its number
  // format. With left and right both 30 the numbers are fine and the width is zero. The "inf" row
  // matters because common number parsers accept that word.
  const std::string refused = "rectángulo no válido";
  expect_cases({
      {"defaults", fields("50", "50", "550", "750"), ""},
      {"decimal comma", fields("10,5", "20", "30", "40"), ""},
      {"spaces around", fields(" 1 ", "2", "3", "4"), ""},
      {"thousands point and comma", fields("1.000,5", "0", "2000", "40"), refused},
      {"left equals right", fields("30", "0", "30", "40"), refused},
      {"bottom above top", fields("0", "50", "30", "40"), refused},
      {"empty field", fields("0", "", "30", "40"), refused},
      {"infinity", fields("0", "0", "inf", "40"), refused},
      {"word", fields("0", "0", "ten", "40"), refused},
  });
}

// Indexes 0 to 6 are valid, so 7 is the first one past the end. UINT32_MAX would turn into -1 if
// it were converted to a signed type, and could then slip under a check of the upper bound alone.
TEST(ToolChecks, PageNumbersPosition) {
  auto at = [](std::uint32_t position) {
    return [=](std::span<const std::uint8_t> pdf) {
      return page_numbers(pdf, PageNumbersSettings{"{page}", position, 10}, {});
    };
  };
  expect_cases({
      {"0", at(0), ""},
      {"centre", at(6), ""},
      {"7", at(7), "posición no válida"},
      {"huge", at(UINT32_MAX), "posición no válida"},
  });
}

// Index 9 has no alignment of its own, but alignment() maps such values to Center, so there is
// nothing to refuse.
TEST(ToolChecks, HeaderFooterAlignmentHasNoCheck) {
  auto aligned = [](std::uint32_t align) {
    return [=](std::span<const std::uint8_t> pdf) {
      return header_footer(pdf, HeaderFooterSettings{"top", "bottom", align, align, 10}, {});
    };
  };
  expect_cases({{"2", aligned(2), ""}, {"9", aligned(9), ""}});
}

// The opacity range includes both ends: 0.05 and 1 pass, while their neighbours 0.04 and 1.01 do
// not. The text only has to be non-empty, so a single space counts, and the font size has to be
// above zero.
TEST(ToolChecks, Watermark) {
  auto mark = [](std::string text, float size, float opacity) {
    return [=](std::span<const std::uint8_t> pdf) {
      return watermark(pdf, WatermarkSettings{text, false, 0, size, opacity}, {});
    };
  };
  const std::string refused = "marca de agua no válida";
  expect_cases({
      {"opacity 0.05", mark("X", 48, 0.05f), ""},
      {"opacity 1", mark("X", 48, 1), ""},
      {"one space", mark(" ", 48, 0.3f), ""},
      {"opacity 0.04", mark("X", 48, 0.04f), refused},
      {"opacity 1.01", mark("X", 48, 1.01f), refused},
      {"opacity NaN", mark("X", 48, kNaN), refused},
      {"empty text", mark("", 48, 0.3f), refused},
      {"font size 0", mark("X", 0, 0.3f), refused},
      {"font size NaN", mark("X", kNaN, 0.3f), refused},
  });
}

TEST(ToolChecks, PasswordsMetadataAndAppends) {
  // These helpers capture by value, since the rows run after the helper's own parameters are gone.
  const auto pdfs = [](std::vector<Bytes> others) {
    return [=](std::span<const std::uint8_t> pdf) { return append_pdfs(pdf, others); };
  };
  const auto images = [](std::vector<Bytes> files) {
    return [=](std::span<const std::uint8_t> pdf) { return append_images(pdf, files); };
  };
  const auto strip = [](StripMetadataSettings s) {
    return [=](std::span<const std::uint8_t> pdf) { return strip_metadata(pdf, s); };
  };
  // Each operation needs something to work with, and one item is enough. For protect that is the
  // first password; the owner password may be empty. For strip it is a listed field or either
  // flag. The append checks count files without looking inside them, which is why a list holding
  // kNotAPdf passes and fails only in the core.
  expect_cases({
      {"protect without password",
       [](auto pdf) {
         return protect(pdf, ProtectSettings{"", "owner"});
       },
       "falta la contraseña"},
      {"protect without owner password",
       [](auto pdf) {
         return protect(pdf, ProtectSettings{"user", ""});
       },
       ""},
      {"unlock without password", [](auto pdf) { return unlock(pdf, ""); }, "falta la contraseña"},
      {"unlock", [](auto pdf) { return unlock(pdf, "pw"); }, ""},
      {"strip nothing", strip({}), "nada que borrar"},
      {"strip one field", strip({{0}, false, false}), ""},
      {"strip only xmp", strip({{}, true, false}), ""},
      {"strip only authors", strip({{}, false, true}), ""},
      {"append no pdf", pdfs({}), "no hay PDF que unir"},
      {"append a pdf", pdfs({kNotAPdf}), ""},
      {"append no image", images({}), "no hay imágenes"},
  });
}

TEST(ToolChecks, AnnotationsAndAttachments) {
  // Groups left out of the braces stay unmarked, so {} asks for nothing and each other row marks
  // exactly one.
  const auto groups = [](RemoveAnnotationsOptions o) {
    return [=](std::span<const std::uint8_t> pdf) { return tools::remove_annotations(pdf, o); };
  };
  // remove_attachments returns more than an outcome, so the helper picks out the part that the
  // table compares.
  const auto remove = [](std::vector<std::string> names) {
    return
        [=](std::span<const std::uint8_t> pdf) { return remove_attachments(pdf, names).outcome; };
  };
  expect_cases({
      {"no group", groups({}), "ningún grupo marcado"},
      {"comments", groups({.comments = true}), ""},
      {"links", groups({.links = true}), ""},
      {"remove no name", remove({}), "nada que quitar"},
      {"remove a name", remove({"a.txt"}), ""},
      {"flatten forms", [](auto pdf) { return flatten(pdf, true, false).outcome; }, ""},
      {"sanitize", [](auto pdf) { return sanitize(pdf, true); }, ""},
  });
  // Nothing to flatten and no file to attach are the core's refusals.
  const auto nothing = flatten(kNotAPdf, false, false);
  // The bytes are no PDF, yet the error is not Parse: the core turns down the empty request before
  // it reads the document.
  EXPECT_EQ(std::get<Failed>(nothing.outcome).error,
            CoreError::invalid_argument(
                "no hay nada que aplanar: activa formularios, anotaciones, o las dos"));
  // A refused call leaves the details empty, not half filled.
  EXPECT_TRUE(nothing.details.skipped_fields.empty());
  const auto none = add_attachments(kNotAPdf, {});
  EXPECT_EQ(std::get<Failed>(none.outcome).error,
            CoreError::invalid_argument("no hay ningún archivo que adjuntar"));
  EXPECT_TRUE(none.report.stored_names.empty());
}

// With an empty list of skipped fields, the message reports how many fields and annotations were
// turned into fixed content, each with its own singular or plural. Once the list has entries, its
// length is the number shown: "a" and "b.c" give 2, and the 3 and 2 that follow are not mentioned.
TEST(ToolMessages, FlattenIsPartialWhenAFieldWasLeft) {
  EXPECT_EQ(flatten_message({{}, 3, 2, 1, 0}),
            "3 fields and 2 annotations turned into fixed content.");
  EXPECT_EQ(flatten_message({{}, 1, 1, 0, 0}),
            "1 field and 1 annotation turned into fixed content.");
  EXPECT_EQ(flatten_message({{"a", "b.c"}, 3, 2, 0, 0}),
            "Half flattened: 2 fields could not be flattened and are still editable.");
}

// Position 9 is in no overlay table but maps to Centre, so even that row gets as far as reading
// the document.
TEST(ToolChecks, OperationsWithoutOwnChecksGoStraightToTheCore) {
  expect_cases({
      {"n-up", [](auto pdf) { return n_up(pdf, NUpSettings{}, 3); }, ""},
      {"scale pages", [](auto pdf) { return scale_pages(pdf, ScalePagesSettings{}); }, ""},
      {"overlay",
       [](auto pdf) { return overlay(pdf, OverlaySettings{.position = 9}, pdf).outcome; }, ""},
      {"signature",
       [](auto pdf) {
         return place_signature_image(pdf, testing::to_bytes("img"),
                                      DisplayedSignature{.page = 1,
                                                         .page_width = 100,
                                                         .page_height = 100,
                                                         .x = 1,
                                                         .y = 1,
                                                         .width = 10,
                                                         .height = 10,
                                                         .rotation = 0});
       },
       ""},
  });
}

// The report exists even when the operation fails, and must then hold zeros and no mismatch, so
// that nothing reads as work done.
TEST(ToolChecks, OverlayFailureCarriesNoReport) {
  const OverlayOutcome out = overlay(kNotAPdf, OverlaySettings{}, kNotAPdf);
  ASSERT_TRUE(std::holds_alternative<Failed>(out.outcome));
  EXPECT_EQ(out.report.pages_overlaid, 0u);
  EXPECT_EQ(out.report.base_pages, 0u);
  EXPECT_EQ(out.report.overlay_pages, 0u);
  EXPECT_FALSE(out.report.page_count_mismatch);
}

// Three functions have to agree on the same rows: the count of invalid rows, the conversion to
// entries, and the operation that adds them. A page is valid when, after trimming, it is digits
// with at most one leading plus and lies between 1 and the page count.
TEST(ToolChecks, Bookmarks) {
  struct Case {
    std::vector<BookmarkEntry> rows;
    std::uint32_t page_count;
    // How many rows are bad, not whether any is: the last case has an empty title and a page 9 of
    // 2 among good rows, which makes 2.
    std::size_t invalid;
  };
  // 4294967296 is one more than a 32-bit number can hold, so it must be refused and not wrapped,
  // while 4294967295 equals the page count of its case and passes.
  const Case cases[] = {
      {{{"Capítulo 1", "1"}}, 1, 0},
      {{{"A", " 2 "}}, 2, 0},
      {{{"A", "+2"}}, 2, 0},
      {{{"A", "02"}}, 2, 0},
      {{{"   ", "1"}}, 1, 0},  // a title of spaces is a title
      {{{"A", "\u00a02\u3000"}}, 2, 0},
      {{{"A", "0"}}, 2, 1},
      {{{"A", "+"}}, 2, 1},
      {{{"A", "-"}}, 2, 1},
      {{{"A", "-1"}}, 2, 1},
      {{{"A", "3"}}, 2, 1},
      {{{"A", ""}}, 2, 1},
      {{{"A", "1.0"}}, 2, 1},
      {{{"A", "++1"}}, 2, 1},
      {{{"A", "1 2"}}, 2, 1},
      {{{"A", "4294967296"}}, UINT32_MAX, 1},
      {{{"A", "4294967295"}}, UINT32_MAX, 0},
      {{{"", "1"}}, 2, 1},
      {{{"A", "1"}, {"", "1"}, {"B", "9"}, {"C", "2"}}, 2, 2},
  };
  for (const auto& c : cases) {
    // front() needs at least one row, so the empty list is checked separately after the loop.
    const std::string label = c.rows.front().title + "/" + c.rows.front().page;
    EXPECT_EQ(invalid_bookmark_count(c.rows, c.page_count), c.invalid) << label;
    const auto entries = bookmark_entries(c.rows, c.page_count);
    // Conversion is all or nothing: one bad row leaves no entries at all, even when the others are
    // good.
    EXPECT_EQ(entries.has_value(), c.invalid == 0) << label;
    const auto outcome = add_bookmarks(kNotAPdf, c.rows, c.page_count);
    const auto& error = std::get<Failed>(outcome).error;
    if (c.invalid == 0) {
      EXPECT_EQ(error.kind, CoreErrorKind::Parse) << label;
    } else {
      EXPECT_EQ(error, CoreError::invalid_argument("marcadores no válidos")) << label;
    }
  }
  // An empty list has no bad row, but it is refused with the same text because there would be
  // nothing to add.
  EXPECT_EQ(std::get<Failed>(add_bookmarks(kNotAPdf, {}, 3)).error,
            CoreError::invalid_argument("marcadores no válidos"));
  EXPECT_FALSE(bookmark_entries({}, 3));

  // The entries keep the order of the rows, including the repeated title and page, and are not
  // sorted by page. Page numbers stay one-based: " +3" becomes 3, not 2.
  const std::vector<BookmarkEntry> rows = {{"Uno", " +3"}, {"Dos", "1"}, {"Uno", "3"}};
  const auto entries = bookmark_entries(rows, 3);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].title, "Uno");
  EXPECT_EQ((*entries)[0].page, 3u);
  EXPECT_EQ((*entries)[1].title, "Dos");
  EXPECT_EQ((*entries)[1].page, 1u);
  EXPECT_EQ((*entries)[2].page, 3u);
}

// An index past the end is handled in two ways: stamp_position returns nothing, which lets the
// caller refuse it, while alignment and overlay_position fall back to the centre. For overlays the
// centre is entry 0 and the corners are 1 to 4, so 5 already takes the fallback. The label checks
// tie the tables to the same indexes, so reordering a table changes what an index means.
TEST(ToolOptions, TablesAndIndexes) {
  EXPECT_EQ(stamp_position(0), StampPosition::TopLeft);
  EXPECT_EQ(stamp_position(4), StampPosition::BottomCenter);
  EXPECT_EQ(stamp_position(6), StampPosition::Center);
  EXPECT_EQ(stamp_position(7), std::nullopt);
  EXPECT_EQ(alignment(0), TextAlign::Left);
  EXPECT_EQ(alignment(2), TextAlign::Right);
  EXPECT_EQ(alignment(3), TextAlign::Center);
  EXPECT_EQ(alignment(9), TextAlign::Center);
  EXPECT_EQ(overlay_position(1), OverlayPosition::TopLeft);
  EXPECT_EQ(overlay_position(4), OverlayPosition::BottomRight);
  EXPECT_EQ(overlay_position(5), OverlayPosition::Centre);
  EXPECT_EQ(overlay_position(9), OverlayPosition::Centre);
  EXPECT_EQ(kStampPositions[5].label_key, "position.bottomRight");
  EXPECT_EQ(kAlignments[1].label_key, "align.center");
  EXPECT_EQ(kOverlayPositions[0].label_key, "overlay.positionCenter");
}

// Adding one stops at the top of the range: UINT32_MAX stays as it is, where plain addition would
// wrap to 0, which is no page in one-based numbering.
TEST(ToolPages, OneBasedKeepsOrderAndDuplicates) {
  const std::uint32_t pages[] = {2, 0, 2, UINT32_MAX};
  EXPECT_EQ(one_based(pages), (std::vector<std::uint32_t>{3, 1, 3, UINT32_MAX}));
  EXPECT_TRUE(one_based({}).empty());
}

// The division rounds up, so 10 pages at 9 per sheet need 2 sheets. Zero pages per sheet gives 0
// instead of dividing by zero. In the last row, rounding up by adding 1 to UINT32_MAX in 32 bits
// would wrap to 0, so the sum has to be made in a wider type.
TEST(ToolPages, SheetCount) {
  const std::tuple<std::uint32_t, std::uint32_t, std::uint64_t> cases[] = {
      {5, 4, 2},
      {4, 4, 1},
      {0, 4, 0},
      {9, 9, 1},
      {10, 9, 2},
      {5, 0, 0},
      {UINT32_MAX, 2, 2147483648u}};
  for (const auto& [pages, per_sheet, sheets] : cases) {
    EXPECT_EQ(sheet_count(pages, per_sheet), sheets) << pages << " / " << per_sheet;
  }
}

TEST(SignaturePlacementMapping, FollowsThePageRotation) {
  // A 200 x 300 page: displayed 200 x 300 upright or upside down, 300 x 200
  // when turned a quarter.
  struct Case {
    std::int32_t rotation;
    SignaturePlacement expected;
  };
  // Every row shows the same box, 60 x 40 at (20, 30), and expects its place on the unrotated
  // page. At 90 the displayed y runs along the page's width from the far edge, so x is 200 - 30 -
  // 40 = 130, y is 20 and the sides swap. At 180 both axes are mirrored, giving (120, 230); at 270
  // the result is (30, 220). Full turns and negative angles reduce to these, and an angle that is
  // no multiple of 90 counts as upright.
  const Case cases[] = {
      {0, {2, 20, 30, 60, 40}},
      {360, {2, 20, 30, 60, 40}},
      {45, {2, 20, 30, 60, 40}},
      {90, {2, 200 - 30 - 40, 20, 40, 60}},
      {450, {2, 200 - 30 - 40, 20, 40, 60}},
      {-270, {2, 200 - 30 - 40, 20, 40, 60}},
      {180, {2, 200 - 20 - 60, 300 - 30 - 40, 60, 40}},
      {-180, {2, 200 - 20 - 60, 300 - 30 - 40, 60, 40}},
      {270, {2, 30, 300 - 20 - 60, 40, 60}},
      {-90, {2, 30, 300 - 20 - 60, 40, 60}},
      // INT32_MIN % 360 is -8, normalised to 352: no quarter turn.
      {INT32_MIN, {2, 20, 30, 60, 40}},
      // INT32_MAX % 360 is 7.
      {INT32_MAX, {2, 20, 30, 60, 40}},
  };
  for (const auto& c : cases) {
    // The expected width is 40 only when the sides were swapped, so it also tells which rows need
    // the displayed page size turned to 300 x 200. A new row has to keep the 60 x 40 box for this
    // to hold.
    const bool quarter = c.expected.width == 40;
    const DisplayedSignature shown{.page = 2,
                                   .page_width = quarter ? 300.f : 200.f,
                                   .page_height = quarter ? 200.f : 300.f,
                                   .x = 20,
                                   .y = 30,
                                   .width = 60,
                                   .height = 40,
                                   .rotation = c.rotation};
    const SignaturePlacement got = unrotated_placement(shown);
    EXPECT_EQ(got.page, 2u) << c.rotation;
    EXPECT_FLOAT_EQ(got.x, c.expected.x) << c.rotation;
    EXPECT_FLOAT_EQ(got.y, c.expected.y) << c.rotation;
    EXPECT_FLOAT_EQ(got.width, c.expected.width) << c.rotation;
    EXPECT_FLOAT_EQ(got.height, c.expected.height) << c.rotation;
  }
}

}  // namespace
}  // namespace zv::tools
