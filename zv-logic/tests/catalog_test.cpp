/*
 * Checks that the tool table, the home sections and the English texts agree with one another.
 * Tools are defined once in a table, and the home sections refer to them by id, so a tool left
 * out, placed twice or filed under the wrong category shows up here. An id unknown to the table
 * must stop the program.
 */
#include "zvlogic/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "zvlogic/i18n.h"

namespace zv::catalog {
namespace {

// Counts from the table itself, so the expected section sizes follow when a tool is added.
std::size_t tools_in(ToolCategory category) {
  return static_cast<std::size_t>(std::count_if(
      TOOLS.begin(), TOOLS.end(), [&](const ToolInfo& t) { return t.category == category; }));
}

TEST(ToolCatalog, LookupIsExact) {
  const ToolInfo* merge = tool_by_id("merge");
  ASSERT_NE(merge, nullptr);
  // Compares addresses: the lookup returns the table's own entry, not a copy.
  EXPECT_EQ(merge, &TOOLS[0]);
  EXPECT_EQ(merge->category, ToolCategory::Organize);
  for (std::string_view id : {"Merge", "merge ", "", "tool.merge"}) {
    EXPECT_EQ(tool_by_id(id), nullptr) << id;
  }
}

TEST(ToolCatalog, EditSectionInDisplayOrder) {
  const auto rows = home_tools(HOME[2].ids);
  ASSERT_EQ(rows.size(), tools_in(ToolCategory::Edit));
  EXPECT_EQ(rows.front().get().id, "rotate");
  EXPECT_EQ(rows.back().get().id, "sign");
  for (const ToolInfo& row : rows) EXPECT_EQ(row.category, ToolCategory::Edit) << row.id;
}

TEST(ToolCatalog, HomePlacesEveryToolOnceInItsCategory) {
  std::map<std::string_view, int> seen;
  std::size_t total = 0;
  for (std::size_t s = 0; s < HOME.size(); ++s) {
    // Sections stand in the order of the enum values, which is why the Edit test can take HOME[2].
    EXPECT_EQ(static_cast<std::size_t>(HOME[s].category), s);
    EXPECT_EQ(HOME[s].ids.size(), tools_in(HOME[s].category));
    for (const ToolInfo& row : home_tools(HOME[s].ids)) {
      EXPECT_EQ(row.category, HOME[s].category) << row.id;
      ++seen[row.id];
      ++total;
    }
  }
  EXPECT_EQ(total, TOOLS.size());
  for (const auto& tool : TOOLS) {
    // A tool that no section names gets a count of 0 from the map's operator[] and fails the
    // check.
    EXPECT_EQ(seen[tool.id], 1) << tool.id;
    EXPECT_EQ(tool.title_key, "tool." + std::string(tool.id) + ".title");
    EXPECT_EQ(tool.subtitle_key, "tool." + std::string(tool.id) + ".subtitle");
    // A missing icon would fall back to no picture at all.
    EXPECT_TRUE(tool.icon.ends_with("-symbolic")) << tool.id;
  }
}

TEST(ToolCatalog, EveryKeyHasAnEnglishText) {
  const i18n::Catalog en = i18n::parse_catalog(*i18n::catalog_text("en"));
  for (const auto& tool : TOOLS) {
    EXPECT_TRUE(en.get(tool.title_key)) << tool.title_key;
    EXPECT_TRUE(en.get(tool.subtitle_key)) << tool.subtitle_key;
  }
  for (auto c :
       {ToolCategory::Organize, ToolCategory::Convert, ToolCategory::Edit, ToolCategory::Secure}) {
    EXPECT_TRUE(en.get(category_label_key(c))) << category_label_key(c);
  }
  EXPECT_EQ(en.get("category.secure"), "Protect");
  EXPECT_EQ(en.get("ui.home.badge"), "Works offline \u2014 your files never leave this computer");
  EXPECT_EQ(category_style_class(ToolCategory::Secure), "zv-cat-secure");
}

TEST(ToolCatalogDeathTest, UnknownHomeIdStops) {
  // The first id is valid, so the stop must come from the second. The expected message is matched
  // against what the dying child process prints to stderr, so the two texts must change together.
  const std::string_view bad[] = {"merge", "no-such-tool"};
  EXPECT_DEATH(home_tools(bad), "HOME solo nombra herramientas de TOOLS");
}

}  // namespace
}  // namespace zv::catalog
