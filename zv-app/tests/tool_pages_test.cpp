#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "zvapp/tools_panel/pages/pages.h"
#include "zvlogic/catalog.h"

namespace zv::tools_panel {
namespace {

// A catalog tool without a builder would show a page with its subtitle
// alone; a builder without a catalog tool is never reached.
TEST(PageBuilders, OneBuilderPerCatalogTool) {
  std::set<std::string_view> built;
  for (const PageBuilderRow& row : page_builders()) {
    EXPECT_TRUE(built.insert(row.tool_id).second) << "twice: " << row.tool_id;
    EXPECT_NE(row.build, nullptr) << row.tool_id;
    EXPECT_NE(catalog::tool_by_id(row.tool_id), nullptr) << "not in the catalog: " << row.tool_id;
  }
  for (const catalog::ToolInfo& tool : catalog::TOOLS) {
    EXPECT_NE(page_builder(tool.id), nullptr) << "no page builder: " << tool.id;
  }
  EXPECT_EQ(page_builder("no-such-tool"), nullptr);
}

}  // namespace
}  // namespace zv::tools_panel
