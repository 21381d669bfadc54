// What the tools sidebar shows, without widgets: its categories and their
// rows, whether a tool matches the search text, and which captions,
// headings and lists a search leaves visible.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "zvlogic/catalog.h"

namespace zv::tools_panel {

// The tool that is listed only while searching, at the end of Convert.
inline constexpr std::string_view kSearchOnlyTool = "image-convert";

struct SidebarCategory {
  catalog::ToolCategory category;
  std::vector<std::string_view> ids;  // in row order
};

// The four categories in home order; the search-only tool is taken out of
// whatever list names it and becomes the last row of Convert.
std::array<SidebarCategory, 4> sidebar_categories();

// The search text as the query: trimmed of Unicode white space and folded
// (case and the common Latin accents).
std::string search_query(std::string_view text);

// An empty query lists every tool but the search-only one; otherwise the
// tool's translated, folded title must contain the query. Unknown ids never
// match.
bool tool_matches_query(std::string_view query, std::string_view id);

struct CategoryVisibility {
  bool heading = false;
  bool list = false;
};

// What the sidebar shows for a query.
struct SearchView {
  bool hint = false;        // "choose a tool": only without a query
  bool no_results = false;  // a query that matched nothing
  std::array<CategoryVisibility, 4> categories;
};
SearchView search_view(std::string_view query);

// The sidebar's width for a tab of that width: 28 % of it, within 280 to
// 320 pixels.
int sidebar_width(int tab_width);

// Where a scroller showing `page` pixels from `value` on scrolls to bring a
// widget spanning `top` to `top + height` into view, moving as little as it
// can: the whole widget when it fits, else its top edge at the top.
double in_view_value(double value, double page, double top, double height);

// Whether a scroller left at `left` by the keep-in-view follow and now at
// `now` was scrolled by someone else (the user's wheel, scrollbar or keys)
// since: not where it was left, nor where a range shrunk to `lower` to
// `upper` (showing `page`) clamped it to.
bool scrolled_elsewhere(double left, double now, double lower, double upper, double page);

}  // namespace zv::tools_panel
