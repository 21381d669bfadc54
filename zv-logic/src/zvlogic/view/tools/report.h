// What an inspection report shows, as rows without widgets: a report is
// decided here from the core's result (and the page's checks) and turned
// into the kit's widgets by the page. Texts come translated and filled.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvcore/tools/scale_pages.h"

namespace zv::tools_panel {

enum class RowKind : std::uint8_t {
  Legend,       // the muted heading of a report ("zv-legend")
  Caption,      // plain caption
  Muted,        // muted caption
  Danger,       // caption in the danger style
  Warning,      // notice row, warning style
  Information,  // notice row, information style
  KeyValue,     // key and value (the value shown through shown_text)
  Separator,
};

struct ReportRow {
  RowKind kind = RowKind::Caption;
  std::string text;   // the caption or notice; the key of a key/value row
  std::string value;  // the value of a key/value row
  bool operator==(const ReportRow&) const = default;
};

using ReportRows = std::vector<ReportRow>;

// The page sizes on the scale-pages page: the legend, then the danger line
// when sizes differ, else the uniform line naming the first page's size.
ReportRows page_size_report(const PageSizeSummary& summary);

// The texts with `separator` between them; a separator only ever follows
// text already there, so leading empty texts leave none.
std::string joined(std::span<const std::string> texts, std::string_view separator);

}  // namespace zv::tools_panel
