/*
 * Turns the n-up page's widget values into the sheet preview and the settings for a run. Both read
 * the pages-per-sheet index through the same lookup, so the preview and the run agree even when
 * nothing is selected.
 */
#include "zvlogic/view/tools/n_up.h"

#include "zvlogic/i18n.h"
#include "zvlogic/view/tools/choices.h"

namespace zv::tools_panel {

NUpPreview n_up_preview(std::uint32_t page_count, guint per_sheet_index) {
  // Index 0 means 2 per sheet, so 7 pages need 4 sheets, the last one half filled.
  const std::uint64_t sheets = tools::sheet_count(page_count, n_up_choice(per_sheet_index));
  // The sentence follows the page count; the sheets are a counted part of it.
  return {.text = i18n::fill_placeholders(
              i18n::tr_plural("nUp.sheetsPreview", page_count),
              {std::uint64_t{page_count}, i18n::counted("nUp.sheetsPreview.sheets", sheets)}),
          .visible = page_count != 0};
}

tools::NUpSettings n_up_settings(const NUpInputs& inputs) {
  // Only index 1 is landscape; any other index, no selection included, is portrait.
  return {.pages_per_sheet = n_up_choice(inputs.per_sheet_index),
          .margin = static_cast<float>(inputs.margin),
          .gap = static_cast<float>(inputs.gutter),
          .landscape = inputs.orientation_index == 1,
          .frame_lines = inputs.border};
}

}  // namespace zv::tools_panel
