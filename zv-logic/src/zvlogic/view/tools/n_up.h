// The n-up page without widgets: the preview of how many sheets the pages
// make, and the settings its button reads.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>

#include "zvlogic/tools/page_tools.h"

namespace zv::tools_panel {

// "7 pages → 4 sheets", shown only while the document has pages.
struct NUpPreview {
  std::string text;
  bool visible = false;
  bool operator==(const NUpPreview&) const = default;
};
NUpPreview n_up_preview(std::uint32_t page_count, guint per_sheet_index);

// What the page's widgets read as: the pages-per-sheet and orientation
// indexes, the two spin buttons' values and the border check.
struct NUpInputs {
  guint per_sheet_index = 0;
  guint orientation_index = 0;
  double margin = 24;
  double gutter = 12;
  bool border = true;
};
tools::NUpSettings n_up_settings(const NUpInputs& inputs);

}  // namespace zv::tools_panel
