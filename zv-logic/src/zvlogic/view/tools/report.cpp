/*
 * Builds the page-size report as plain rows and joins lists of texts for the other reports. The
 * legend row comes first in the size report, and at most one line follows it.
 */
#include "zvlogic/view/tools/report.h"

#include "zvlogic/i18n.h"
#include "zvlogic/tools/scope.h"

namespace zv::tools_panel {

ReportRows page_size_report(const PageSizeSummary& summary) {
  ReportRows rows{{RowKind::Legend, std::string(i18n::tr("scalePages.currentSizes")), {}}};
  const std::uint64_t n = summary.pages.size();
  // Differing sizes win over the uniform line. With no pages and no difference the legend stands
  // alone, and the first page is never read.
  if (summary.sizes_differ) {
    rows.push_back({RowKind::Danger, i18n::counted("scalePages.mixedSizes", n), {}});
  } else if (n > 0) {
    const PageSizeEntry& first = summary.pages.front();
    const std::string label =
        tools::scale_target_label(first.size_name, first.width, first.height, first.landscape);
    rows.push_back(
        {RowKind::Caption,
         i18n::fill_placeholders(i18n::tr_plural("scalePages.uniformSize", n), {label, n}),
         {}});
  }
  return rows;
}

std::string joined(std::span<const std::string> texts, std::string_view separator) {
  std::string out;
  for (const std::string& text : texts) {
    // Tests the output, not the item: "", "a", "", "b" joined with ", " give "a, , b".
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

}  // namespace zv::tools_panel
