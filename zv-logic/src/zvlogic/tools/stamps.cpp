/*
 * Turns the settings of three text-stamping tools into calls of the core, and the core's answer
 * into a ToolOutcome. Each operation first resolves the settings that need it, such as a position
 * or alignment index, passes the page list through one_based, and hands the result to
 * changed_or_failed with its translated success message. Page numbers and watermark can refuse
 * their settings before the core is called, while header and footer goes straight to it.
 */
#include "zvlogic/tools/stamps.h"

#include <optional>

#include "zvcore/tools/header_footer.h"
#include "zvcore/tools/page_numbers.h"
#include "zvcore/tools/watermark.h"
#include "zvlogic/i18n.h"
#include "zvlogic/tools/options.h"
#include "zvlogic/tools/scope.h"

namespace zv::tools {

ToolOutcome page_numbers(std::span<const std::uint8_t> pdf, const PageNumbersSettings& settings,
                         std::span<const std::uint32_t> pages) {
  // A position index that yields nothing ends here, so the dereference below has a value.
  const auto position = stamp_position(settings.position);
  if (!position) return invalid_settings("posición no válida");
  return changed_or_failed(
      zv::page_numbers::add_page_numbers(pdf, settings.template_text, *position, settings.font_size,
                                         one_based(pages)),
      std::string(i18n::tr("Numeración de páginas aplicada.")));
}

ToolOutcome header_footer(std::span<const std::uint8_t> pdf, const HeaderFooterSettings& settings,
                          std::span<const std::uint32_t> pages) {
  // The core counts an empty text as no band.
  const HeaderFooterLine header{settings.header, alignment(settings.header_align)};
  const HeaderFooterLine footer{settings.footer, alignment(settings.footer_align)};
  return changed_or_failed(zv::header_footer::add_header_footer(
                               pdf, header, footer, settings.font_size, one_based(pages)),
                           std::string(i18n::tr("Cabecera/pie aplicados.")));
}

ToolOutcome watermark(std::span<const std::uint8_t> pdf, const WatermarkSettings& settings,
                      std::span<const std::uint32_t> pages) {
  // Written as negations so that NaN sizes and opacities fail too.
  if (settings.text.empty() || !(settings.font_size > 0) ||
      !(settings.opacity >= 0.05f && settings.opacity <= 1.0f)) {
    return invalid_settings("marca de agua no válida");
  }
  // An empty optional leaves the angle to the core; settings.angle is read only with custom_angle
  // set, so a leftover angle has no effect.
  const std::optional<float> rotation =
      settings.custom_angle ? std::optional<float>(settings.angle) : std::nullopt;
  return changed_or_failed(
      zv::watermark::add_watermark(pdf, settings.text, rotation, settings.font_size,
                                   settings.opacity, one_based(pages)),
      std::string(i18n::tr("Marca de agua aplicada.")));
}

}  // namespace zv::tools
