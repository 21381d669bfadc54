/*
 * Checks which recent entries count as PDFs, how the candidates are ordered and capped, and how a
 * path is split into the texts of its button.
 */
#include "zvlogic/recent.h"

#include <gtest/gtest.h>

namespace zv::recent {
namespace {

// The type application/pdf is enough without an ending; for application/octet-stream the ending
// decides, and its case matters.
TEST(Recent, WhichEntriesArePdfs) {
  EXPECT_TRUE(is_pdf_entry("application/pdf", "file:///a/report"));
  EXPECT_TRUE(is_pdf_entry("application/octet-stream", "file:///a/report.pdf"));
  EXPECT_FALSE(is_pdf_entry("application/octet-stream", "file:///a/REPORT.PDF"));
  EXPECT_FALSE(is_pdf_entry("text/plain", "file:///a/notes.txt"));
}

TEST(Recent, NewestFirstStableAndCapped) {
  std::vector<Candidate> c = {{10, "/a"}, {30, "/b"}, {10, "/c"}, {20, "/d"}};
  // "/a" and "/c" share the time 10, so they must keep their input order.
  EXPECT_EQ(newest(c, 8), (std::vector<std::filesystem::path>{"/b", "/d", "/a", "/c"}));
  EXPECT_EQ(newest(c, 1), (std::vector<std::filesystem::path>{"/b"}));
  std::vector<Candidate> many;
  for (int i = 0; i < 20; ++i) many.push_back({i, "/f" + std::to_string(i)});
  const auto got = newest(many, 20);
  ASSERT_EQ(got.size(), kMaxRecent);
  EXPECT_EQ(got.front(), "/f19");
  EXPECT_TRUE(newest({}, 8).empty());
}

TEST(Recent, ButtonTexts) {
  ButtonTexts t = button_texts("/home/u/Reports/2026 budget.pdf");
  EXPECT_EQ(t.name, "2026 budget.pdf");
  EXPECT_EQ(t.folder, "Reports");
  EXPECT_EQ(t.tooltip, "/home/u/Reports/2026 budget.pdf");
  EXPECT_EQ(button_texts("/root.pdf").folder, "");  // the root folder has no name
  // The byte 0xFF is never valid UTF-8 and is shown as U+FFFD (EF BF BD).
  EXPECT_EQ(button_texts(std::string("/d\xff/a.pdf")).folder, "d\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zv::recent
