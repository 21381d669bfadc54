/*
 * Pins the texts and values that the page tools derive from a selection, a typed number or a page
 * size. Selections are zero-based page indices, and an empty one stands for the whole document,
 * both in the message and in the list of pages. Sizes are in points, and their labels are compared
 * with the catalog's texts or with literal English.
 */
#include "zvlogic/tools/scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zvlogic/i18n.h"

namespace zv::tools {
namespace {

// English is in effect: nothing in this binary chooses another language.
TEST(PageScope, MessageForNoneOneAndMany) {
  EXPECT_EQ(scope_message({}), "It will apply to all pages.");
  const std::uint32_t one[] = {4};
  EXPECT_EQ(scope_message(one), "1 page selected");
  // Entries are counted, not distinct pages: the repeated 2 makes three.
  const std::uint32_t three[] = {0, 2, 2};
  EXPECT_EQ(scope_message(three), "3 pages selected");
}

TEST(PageScope, EffectivePages) {
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ(effective_pages({}, 3), (V{0, 1, 2}));
  EXPECT_EQ(effective_pages({}, 0), V{});
  // With 3 pages the valid indices are 0 to 2, so 5 is dropped.
  const std::uint32_t a[] = {5, 1};
  EXPECT_EQ(effective_pages(a, 3), V{1});
  // A selection left with no valid page stays empty; it must not turn into all pages.
  const std::uint32_t b[] = {7};
  EXPECT_EQ(effective_pages(b, 3), V{});
  // Order and duplicates are kept.
  const std::uint32_t c[] = {2, 0, 2};
  EXPECT_EQ(effective_pages(c, 3), (V{2, 0, 2}));
}

TEST(DecimalParsing, AcceptsDecimalsAndRefusesTheRest) {
  // A comma works as the decimal point, but only one separator may appear. Unicode spaces around
  // the number are trimmed. 1e39 is refused because it exceeds the largest float, about 3.4e38.
  const std::pair<std::string_view, std::optional<float>> cases[] = {
      {" 12,5 ", 12.5f},
      {"1e2", 100.f},
      {"-3.25", -3.25f},
      {"+4", 4.f},
      {".5", 0.5f},
      {"5.", 5.f},
      {"\u00a07\u2003", 7.f},
      {"1E-2", 0.01f},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"nan", std::nullopt},
      {"infinity", std::nullopt},
      {"NaN", std::nullopt},
      {"0x10", std::nullopt},
      {"0x1p3", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"12,5,1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"12 5", std::nullopt},
      {"1e", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"1e39", std::nullopt},
      {"12px", std::nullopt},
      {"٣", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_decimal(text), value) << text;
  // Too small for a float, this becomes zero and is not refused as overflow is.
  EXPECT_EQ(parse_decimal("1e-50"), 0.0f);
}

TEST(ToolDefaults, CropAndBookmarks) {
  const CropFields crop = default_crop_box();
  EXPECT_EQ(crop.left, "50");
  EXPECT_EQ(crop.bottom, "50");
  EXPECT_EQ(crop.right, "550");
  EXPECT_EQ(crop.top, "750");
  EXPECT_FALSE(crop.media_box);
  const auto rows = default_bookmark();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "Chapter 1");
  EXPECT_EQ(rows[0].page, "1");
}

TEST(PageSizes, Labels) {
  EXPECT_EQ(page_size_label("a3"), i18n::tr("pageSize.a3"));
  EXPECT_EQ(page_size_label("tabloid"), i18n::tr("pageSize.tabloid"));
  EXPECT_EQ(page_size_label("a4"), i18n::tr("pageSize.a4"));
  // Unknown ids fall back to A4, and so does "A3", since case matters.
  EXPECT_EQ(page_size_label("b5"), i18n::tr("pageSize.a4"));
  EXPECT_EQ(page_size_label("A3"), i18n::tr("pageSize.a4"));
}

TEST(PageSizes, Summary) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float w, h;
    std::string_view expected;
  };
  // A name is given in either orientation when both sides are within about 3 points: 844.89 is
  // 3.00 from A3's 841.89, while 598.29 is 3.01 from A4's 595.28 and stays unnamed. Halves round
  // up, and NaN shows as 0.
  const Case cases[] = {
      {595.3f, 841.9f, "595 \u00d7 842 pt (A4)"},
      {842.f, 595.f, "842 \u00d7 595 pt (A4)"},
      {100.f, 100.f, "100 \u00d7 100 pt"},
      {792.f, 1224.f, "792 \u00d7 1224 pt"},
      {612.f, 792.f, "612 \u00d7 792 pt (Letter)"},
      {1008.f, 612.f, "1008 \u00d7 612 pt (Legal)"},
      {419.5f, 595.f, "420 \u00d7 595 pt (A5)"},
      {844.89f, 1187.55f, "845 \u00d7 1188 pt (A3)"},
      {598.29f, 841.89f, "598 \u00d7 842 pt"},
      {10.5f, -0.4f, "11 \u00d7 0 pt"},
      {nan, 5.f, "0 \u00d7 5 pt"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_size_summary(c.w, c.h), c.expected);
}

TEST(PageSizes, ScaleTargetLabel) {
  // Without a size id the points become millimetres: 595.28 / 72 * 25.4 is 210.
  EXPECT_EQ(scale_target_label(std::nullopt, 595.28f, 841.89f, false), "210 \u00d7 297 mm");
  EXPECT_EQ(scale_target_label("letter", 792.f, 612.f, true),
            std::string(i18n::tr("pageSize.letter")) + " \u00b7 " +
                std::string(i18n::tr("scalePages.landscape")));
  EXPECT_EQ(scale_target_label("a4", 595.f, 842.f, false), i18n::tr("pageSize.a4"));
}

}  // namespace
}  // namespace zv::tools
