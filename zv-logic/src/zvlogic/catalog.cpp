/*
 * Looks up rows of the constant TOOLS table and maps categories to their label keys and style
 * classes. home_tools resolves each id through tool_by_id, so its rows refer to the table itself
 * and are not copies.
 */
#include "zvlogic/catalog.h"

#include <cstdio>
#include <cstdlib>

namespace zv::catalog {

// Secure leaves the switch to reach the final return, which also serves any value outside the
// enumerators.
std::string_view category_label_key(ToolCategory category) {
  switch (category) {
    case ToolCategory::Organize:
      return "category.organize";
    case ToolCategory::Convert:
      return "category.convert";
    case ToolCategory::Edit:
      return "category.edit";
    case ToolCategory::Secure:
      break;
  }
  return "category.secure";
}

std::string_view category_style_class(ToolCategory category) {
  switch (category) {
    case ToolCategory::Organize:
      return "zv-cat-organize";
    case ToolCategory::Convert:
      return "zv-cat-convert";
    case ToolCategory::Edit:
      return "zv-cat-edit";
    case ToolCategory::Secure:
      break;
  }
  return "zv-cat-secure";
}

// A linear search; the pointer stays valid for the whole run because TOOLS is static.
const ToolInfo* tool_by_id(std::string_view id) {
  for (const auto& tool : TOOLS) {
    if (tool.id == id) return &tool;
  }
  return nullptr;
}

std::vector<std::reference_wrapper<const ToolInfo>> home_tools(
    std::span<const std::string_view> ids) {
  std::vector<std::reference_wrapper<const ToolInfo>> rows;
  rows.reserve(ids.size());
  for (std::string_view id : ids) {
    const ToolInfo* tool = tool_by_id(id);
    if (tool == nullptr) {
      std::fputs("HOME solo nombra herramientas de TOOLS\n", stderr);
      std::abort();
    }
    rows.emplace_back(*tool);
  }
  return rows;
}

}  // namespace zv::catalog
