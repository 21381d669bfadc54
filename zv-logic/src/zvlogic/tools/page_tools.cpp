#include "zvlogic/tools/page_tools.h"

#include <algorithm>

#include "zvcore/tools/crop.h"
#include "zvcore/tools/n_up.h"
#include "zvcore/tools/rotate.h"
#include "zvcore/tools/scale_pages.h"
#include "zvlogic/i18n.h"

namespace zv::tools {

ToolOutcome rotate(std::span<const std::uint8_t> pdf, std::int32_t angle,
                   std::span<const std::uint32_t> pages) {
  if (angle == 0 || angle % 90 != 0) return invalid_settings("ángulo no válido");
  return changed_or_failed(zv::rotate::rotate_pages(pdf, angle, one_based(pages)),
                           std::string(i18n::tr("Rotación aplicada.")));
}

ToolOutcome crop(std::span<const std::uint8_t> pdf, const CropFields& fields,
                 std::span<const std::uint32_t> pages) {
  const auto left = parse_decimal(fields.left);
  const auto bottom = parse_decimal(fields.bottom);
  const auto right = parse_decimal(fields.right);
  const auto top = parse_decimal(fields.top);
  if (!left || !bottom || !right || !top || !(*left < *right) || !(*bottom < *top)) {
    return invalid_settings("rectángulo no válido");
  }
  const CropRect rect{*left, *bottom, *right, *top};
  return changed_or_failed(zv::crop::crop_pages(pdf, rect, one_based(pages), fields.media_box),
                           std::string(i18n::tr("Recorte aplicado.")));
}

std::uint64_t sheet_count(std::uint32_t page_count, std::uint32_t pages_per_sheet) {
  if (pages_per_sheet == 0) return 0;
  return (std::uint64_t{page_count} + pages_per_sheet - 1) / pages_per_sheet;
}

ToolOutcome n_up(std::span<const std::uint8_t> pdf, const NUpSettings& settings,
                 std::uint32_t page_count) {
  NUpOptions options;
  options.sheet_size = std::nullopt;
  options.pages_per_sheet = settings.pages_per_sheet;
  options.margin = settings.margin;
  options.gap = settings.gap;
  options.frame_line_width = 0.5f;
  options.landscape = settings.landscape;
  options.frame_lines = settings.frame_lines;
  const std::uint64_t sheets = sheet_count(page_count, settings.pages_per_sheet);
  // The sentence follows the page count; the sheets are a counted part of it.
  return changed_or_failed(zv::n_up::n_up(pdf, options),
                           i18n::fill_placeholders(i18n::tr_plural("nUp.success", page_count),
                                                   {std::uint64_t{page_count},
                                                    i18n::counted("nUp.success.sheets", sheets)}));
}

ToolOutcome scale_pages(std::span<const std::uint8_t> pdf, const ScalePagesSettings& settings) {
  const ScaleTarget target =
      settings.target ? ScaleTarget::named(*settings.target) : ScaleTarget::first_page();
  auto out = zv::scale_pages::scale_pages(pdf, target, settings.stretch);
  if (!out) return Failed{std::move(out.error())};
  if (std::ranges::equal(*out, pdf)) {
    return Unchanged{std::string(i18n::tr("scalePages.alreadyUniform"))};
  }
  return Changed{std::move(*out), std::string(i18n::tr("scalePages.success"))};
}

}  // namespace zv::tools
