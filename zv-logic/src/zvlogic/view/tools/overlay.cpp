/*
 * Supplies the overlay page's texts, translates its widget values into run settings and reports on
 * a finished run. Inputs go through unchanged apart from the opacity's narrowing to float and the
 * pairing index, which becomes a flag.
 */
#include "zvlogic/view/tools/overlay.h"

#include "zvlogic/i18n.h"

namespace zv::tools_panel {

std::string overlay_mode_hint(guint mode_index) {
  return std::string(
      i18n::tr(mode_index == 0 ? "overlay.modeRepeatHint" : "overlay.modeSequentialHint"));
}

std::string overlay_file_text(std::string_view display_name) {
  return i18n::fill_placeholders(i18n::tr("overlay.overlayFile"), {display_name});
}

tools::OverlaySettings overlay_settings(const OverlayInputs& inputs) {
  return {.position = inputs.position_index,
          .opacity = static_cast<float>(inputs.opacity),
          .page_by_page = inputs.mode_index == 1,
          .behind = inputs.behind,
          .shrink_to_fit = inputs.shrink_to_fit};
}

ReportRows overlay_result_rows(bool succeeded, const tools::OverlayReport& report) {
  // A failed run adds no row even if its report holds a mismatch, since the warning speaks of
  // pages already overlaid.
  if (!succeeded || !report.page_count_mismatch) return {};
  // The plural form follows the pages overlaid, not the two document lengths.
  const std::string text =
      i18n::fill_placeholders(i18n::tr_plural("overlay.pageMismatch", report.pages_overlaid),
                              {report.pages_overlaid, report.base_pages, report.overlay_pages});
  return {{RowKind::Warning, text, {}}};
}

}  // namespace zv::tools_panel
