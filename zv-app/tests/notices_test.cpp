/*
 * Checks the third-party notices text by its line structure and the version string by its form.
 * The text is split into lines and searched for headings framed by rules, and the number in the
 * last heading must equal the entries counted below it.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

#include "zvapp/main/about.h"

namespace zv::main {
namespace {

// getline drops the newline and adds no empty line for the final one, so an index here is a line
// of the text.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Notices, LayoutOfTheGeneratedText) {
  const std::string_view text = notices_text();
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_FALSE(text.ends_with("\n\n"));
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0], "Zorvia: third-party software notices");
  EXPECT_EQ(lines[1], "");

  // Sections: a heading between two rules of 78 "=".
  const std::string rule(78, '=');
  const std::string thin(78, '-');
  std::vector<std::string> headings;
  std::size_t linked_at = 0;
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i] == rule && lines[i + 2] == rule) {
      headings.push_back(lines[i + 1]);
      if (lines[i + 1].starts_with("Libraries linked into the program")) linked_at = i + 3;
    }
  }
  // This must stop the test on failure, since the headings are indexed up to 4 below.
  ASSERT_EQ(headings.size(), 5u);
  EXPECT_TRUE(headings[0].starts_with("PDF renderer: "));
  EXPECT_NE(headings[0].find("poppler"), std::string::npos);
  EXPECT_EQ(headings[1], "Fonts embedded in generated PDFs");
  EXPECT_EQ(headings[2], "GTK 4 and libadwaita");
  EXPECT_EQ(headings[3], "GNU Lesser General Public License, version 2.1");

  // The last section counts its entries, each "Used by: name version (licence)"
  // between two rules of 78 "-".
  std::smatch m;
  // The match refers into headings[4], so that string must stay unchanged while m is read.
  ASSERT_TRUE(std::regex_match(headings[4], m,
                               std::regex(R"(Libraries linked into the program \((\d+)\))")));
  const std::size_t count = std::stoul(m[1]);
  std::size_t entries = 0;
  for (std::size_t i = linked_at; i + 2 < lines.size(); ++i) {
    if (lines[i] == thin && lines[i + 2] == thin) {
      EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(R"(Used by: .+ \S+ \(.+\))")))
          << lines[i + 1];
      ++entries;
    }
  }
  EXPECT_EQ(entries, count);
  EXPECT_NE(text.find("Used by: qpdf "), std::string::npos);
  EXPECT_NE(text.find("GNU LESSER GENERAL PUBLIC LICENSE"), std::string::npos);
  EXPECT_NE(text.find("LiberationSans"), std::string::npos);
}

// The revision follows in parentheses when the build knows it; a build
// that does not shows the version alone, never a placeholder word.
TEST(Notices, VersionCarriesTheRevision) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"4d632d8", "1.6.0 (4d632d8)"},
      {"", "1.6.0"},
  };
  for (const auto& [revision, text] : cases) EXPECT_EQ(version_text("1.6.0", revision), text);
  // The revision depends on the build, so both forms are accepted here.
  EXPECT_TRUE(std::regex_match(about_version(), std::regex(R"(1\.6\.0( \(.+\))?)")))
      << about_version();
}

}  // namespace
}  // namespace zv::main
