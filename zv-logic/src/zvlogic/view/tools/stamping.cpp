/*
 * Packs the values of the stamping pages' fields into the settings structs of the tools. Strings
 * are taken by value and moved on, so a caller that is done with its text can move it in without a
 * copy. The doubles are narrowed to float with no range check here, so limits have to be applied
 * elsewhere.
 */
#include "zvlogic/view/tools/stamping.h"

#include <utility>

namespace zv::tools_panel {

bool stamp_text_given(std::string_view text) {
  return !text.empty();
}

bool bands_given(std::string_view header, std::string_view footer) {
  return stamp_text_given(header) || stamp_text_given(footer);
}

tools::PageNumbersSettings page_numbers_settings(std::string template_text, std::uint32_t position,
                                                 double font_size) {
  return {.template_text = std::move(template_text),
          .position = position,
          .font_size = static_cast<float>(font_size)};
}

tools::HeaderFooterSettings header_footer_settings(std::string header, std::uint32_t header_align,
                                                   std::string footer, std::uint32_t footer_align,
                                                   double font_size) {
  return {.header = std::move(header),
          .footer = std::move(footer),
          .header_align = header_align,
          .footer_align = footer_align,
          .font_size = static_cast<float>(font_size)};
}

tools::WatermarkSettings watermark_settings(std::string text, double font_size, double opacity,
                                            std::optional<double> angle) {
  // custom_angle and angle are not named here, so they keep the struct's defaults unless an angle
  // is given.
  tools::WatermarkSettings settings{.text = std::move(text),
                                    .font_size = static_cast<float>(font_size),
                                    .opacity = static_cast<float>(opacity)};
  // Tests whether an angle is present, not its value: an angle of 0 still counts as custom.
  if (angle) {
    settings.custom_angle = true;
    settings.angle = static_cast<float>(*angle);
  }
  return settings;
}

}  // namespace zv::tools_panel
