/*
 * Works out, as plain values, which tools the sidebar lists and where its scroller should stand.
 * The typed text goes through search_query first, then search_view tests the result against the
 * rows of sidebar_categories by way of tool_matches_query. No state is kept between calls, so the
 * categories are built anew for each search.
 */
#include "zvlogic/view/tools/sidebar.h"

#include <algorithm>
#include <cmath>

#include "zvlogic/i18n.h"
#include "zvlogic/text.h"

namespace zv::tools_panel {

std::array<SidebarCategory, 4> sidebar_categories() {
  std::array<SidebarCategory, 4> out;
  for (std::size_t i = 0; i < catalog::HOME.size(); ++i) {
    out[i].category = catalog::HOME[i].category;
    for (const catalog::ToolInfo& info : catalog::home_tools(catalog::HOME[i].ids)) {
      if (info.id != kSearchOnlyTool) out[i].ids.push_back(info.id);
    }
    if (out[i].category == catalog::ToolCategory::Convert) out[i].ids.push_back(kSearchOnlyTool);
  }
  return out;
}

std::string search_query(std::string_view text) {
  return text::fold_ascii(text::trim_white_space(text));
}

// The query must already be folded by search_query, since only the title is folded here.
bool tool_matches_query(std::string_view query, std::string_view id) {
  if (query.empty()) return id != kSearchOnlyTool;
  const catalog::ToolInfo* info = catalog::tool_by_id(id);
  if (info == nullptr) return false;
  return text::fold_ascii(i18n::tr(info->title_key)).find(query) != std::string::npos;
}

SearchView search_view(std::string_view query) {
  SearchView view;
  view.hint = query.empty();
  bool any = false;
  const std::array<SidebarCategory, 4> categories = sidebar_categories();
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const auto& ids = categories[i].ids;
    const bool matches = std::any_of(
        ids.begin(), ids.end(), [&](std::string_view id) { return tool_matches_query(query, id); });
    view.categories[i] = {.heading = query.empty() && matches, .list = matches};
    any = any || matches;
  }
  view.no_results = !query.empty() && !any;
  return view;
}

int sidebar_width(int tab_width) {
  return std::clamp(tab_width * 28 / 100, 280, 320);
}

// For example, a view of 200 from 100 ends at 300; a widget at 290 of height 40 ends at 330, so
// the result is 130.
double in_view_value(double value, double page, double top, double height) {
  if (height > page || top < value) return top;
  if (top + height > value + page) return top + height - page;
  return value;
}

bool scrolled_elsewhere(double left, double now, double lower, double upper, double page) {
  // When the page is longer than the range, upper - page falls below lower; the max keeps the
  // bounds in the order std::clamp requires.
  const double clamped = std::clamp(left, lower, std::max(lower, upper - page));
  return std::abs(now - left) > 0.5 && std::abs(now - clamped) > 0.5;
}

}  // namespace zv::tools_panel
