#include "zvlogic/tools/overlay.h"

#include <string>

#include "zvcore/tools/overlay.h"
#include "zvlogic/i18n.h"
#include "zvlogic/tools/options.h"

namespace zv::tools {

OverlayOutcome overlay(std::span<const std::uint8_t> pdf, const OverlaySettings& settings,
                       std::span<const std::uint8_t> overlay_pdf) {
  const OverlayOptions options{settings.opacity, overlay_position(settings.position),
                               settings.page_by_page, settings.behind, settings.shrink_to_fit};
  auto out = zv::overlay::overlay(pdf, overlay_pdf, options);
  if (!out) return {Failed{std::move(out.error())}, {}};
  const OverlayReport report{out->pages_overlaid, out->base_pages, out->overlay_pages,
                             out->page_count_mismatch};
  std::string message = i18n::fill_placeholders(
      i18n::tr_plural("overlay.success", report.pages_overlaid), {report.pages_overlaid});
  return {Changed{std::move(out->output), std::move(message)}, report};
}

}  // namespace zv::tools
