#include "zvlogic/view/tools/convert.h"

#include <gtest/gtest.h>

#include <string>

#include "zvlogic/i18n.h"
#include "zvlogic/view/tools/report.h"

namespace zv::tools_panel {
namespace {

TEST(ConvertPageModels, ImagesToPdfButtonFollowsTheDestination) {
  const ImagesToPdfMode append = images_to_pdf_mode(0);
  EXPECT_TRUE(append.append);
  EXPECT_EQ(append.label, "Add Images…");
  EXPECT_EQ(append.description,
            "Converts the chosen images into new pages and appends them to the end of the open "
            "document.");
  // Every other index, GTK's "no selection" included, makes a new document.
  for (const guint index : {1u, 2u, std::numeric_limits<guint>::max()}) {
    const ImagesToPdfMode fresh = images_to_pdf_mode(index);
    EXPECT_FALSE(fresh.append) << index;
    EXPECT_EQ(fresh.label, "Images → PDF (New)…");
    EXPECT_EQ(fresh.description, "Opens an image picker and creates a new PDF from them.");
  }
}

TEST(ConvertPageModels, CharactersAreScalarValues) {
  struct Case {
    const char* text;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\u00e9", 1},        // precomposed é
      {"e\u0301", 2},       // e and a combining acute accent
      {"\U0001F600", 1},    // four bytes
      {"\u0645\u0631", 2},  // Arabic letters
      {"\xff", 1},          // no UTF-8 lead byte
      {"a\xe2\x82", 3},     // a sequence cut short: each byte alone
      {"\xc3\xa9\x80", 2},  // a stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(character_count(c.text), c.count) << c.text;
  EXPECT_EQ(extract_text_message(""), "Text extracted (0 characters).");
  EXPECT_EQ(extract_text_message("\u00e9"), "Text extracted (1 character).");
  EXPECT_EQ(extract_text_message("e\u0301"), "Text extracted (2 characters).");
}

split_by_size::SplitPart part(std::uint32_t first, std::uint32_t last, std::size_t size,
                              bool oversized = false) {
  return {.bytes = Bytes(size, 0), .first_page = first, .last_page = last, .oversized = oversized};
}

TEST(ConvertPageModels, SplitPlanReport) {
  // Six pages under the limit, then one over it on its own.
  split_by_size::SplitBySizeResult plan;
  plan.parts.push_back(part(1, 6, 900'000));
  plan.parts.push_back(part(7, 7, 1'500'000, true));
  plan.oversized_pages = {7};
  plan.page_count = 7;
  const SplitPlanReport report = split_plan_report(plan, 1);
  EXPECT_EQ(report.summary, "2 chunks out of 7 pages");
  EXPECT_EQ(report.limit, "Requested limit: 1.0\u00a0MB per file");
  EXPECT_EQ(report.oversized, "These pages are larger than the limit on their own: 7");
  EXPECT_FALSE(report.oversized_hint.empty());
  const std::vector<SplitPartRow> parts = {{"Pages 1-6", "900.0\u00a0kB", false},
                                           {"Page 7", "1.5\u00a0MB", true}};
  EXPECT_EQ(report.parts, parts);
  EXPECT_EQ(report.save_label, "Save the 2 files…");

  // One part, nothing over the limit; the limit line of the slider's value.
  split_by_size::SplitBySizeResult one;
  one.parts.push_back(part(1, 1, 1000));
  one.page_count = 1;
  const SplitPlanReport single = split_plan_report(one, 7);
  EXPECT_EQ(single.summary, "1 chunk out of 1 page");
  EXPECT_EQ(single.limit, "Requested limit: 7.0\u00a0MB per file");
  EXPECT_TRUE(single.oversized.empty());
  EXPECT_TRUE(single.oversized_hint.empty());
  EXPECT_EQ(single.parts, (std::vector<SplitPartRow>{{"Page 1", "1.0\u00a0kB", false}}));
  EXPECT_EQ(single.save_label, "Save the file…");

  // Several pages over the limit are listed in order.
  split_by_size::SplitBySizeResult heavy;
  for (std::uint32_t p = 1; p <= 3; ++p) heavy.parts.push_back(part(p, p, 2'000'000, p != 2));
  heavy.oversized_pages = {1, 3};
  heavy.page_count = 3;
  EXPECT_EQ(split_plan_report(heavy, 1).oversized,
            "These pages are larger than the limit on their own: 1, 3");
}

TEST(ConvertPageModels, SuccessTextsNameTheFolder) {
  // The folder's name keeps its own direction inside the sentence.
  EXPECT_EQ(split_saved_message(2, "out"), "2 files saved to “\u2068out\u2069”.");
  EXPECT_EQ(split_saved_message(1, "out"), "1 file saved to “\u2068out\u2069”.");
  EXPECT_EQ(pages_exported_message(1, "R&D <b>"), "1 page exported to \u2068R&D <b>\u2069.");
  EXPECT_EQ(pages_exported_message(3, "imgs"), "3 pages exported to \u2068imgs\u2069.");
  EXPECT_EQ(i18n::byte_size(10'000'000), "10.0\u00a0MB");
}

}  // namespace
}  // namespace zv::tools_panel
