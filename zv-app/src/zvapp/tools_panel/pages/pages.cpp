#include "zvapp/tools_panel/pages/pages.h"

#include <utility>

namespace zv::tools_panel {

PageBuilder page_builder(std::string_view tool_id) {
  static constexpr std::pair<std::string_view, PageBuilder> kBuilders[] = {
      {"", nullptr},
  };
  for (const auto& [id, build] : kBuilders) {
    if (id == tool_id) return build;
  }
  return nullptr;
}

}  // namespace zv::tools_panel
