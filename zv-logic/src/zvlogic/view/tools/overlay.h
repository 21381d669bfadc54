// The overlay page without widgets: the pairing hint, the file line, the
// settings its button reads and what a run adds under the button.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

#include "zvlogic/tools/overlay.h"
#include "zvlogic/view/tools/report.h"

namespace zv::tools_panel {

// The opacity slider: 5 % to 100 % in steps of 5 %.
inline constexpr double kOverlayOpacityMin = 0.05;
inline constexpr double kOverlayOpacityMax = 1.0;
inline constexpr double kOverlayOpacityStep = 0.05;

// The hint under the pairing drop-down: repeat for index 0, page by page
// for any other.
std::string overlay_mode_hint(guint mode_index);
// "On top: {name}", the name as it is (the label shows no markup).
std::string overlay_file_text(std::string_view display_name);

// What the page's widgets read as.
struct OverlayInputs {
  guint mode_index = 0;
  double opacity = 1.0;
  bool behind = false;
  guint position_index = 0;
  bool shrink_to_fit = true;
};
tools::OverlaySettings overlay_settings(const OverlayInputs& inputs);

// What a run leaves under the button: a warning when it succeeded and the
// page-by-page pairing left pages without the overlay; nothing otherwise.
ReportRows overlay_result_rows(bool succeeded, const tools::OverlayReport& report);

}  // namespace zv::tools_panel
