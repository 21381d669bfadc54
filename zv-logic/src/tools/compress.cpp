/*
 * Runs the PDF optimizer and sorts its answer into failed, unchanged or changed; the image mode
 * always ends as failed.
 */
#include "tools/compress.h"

#include <algorithm>

#include "i18n.h"
#include "tools/optimize.h"

namespace zv::tools {

// Each bound belongs to the next step up: 149 gives 65, 150 gives 75.
int jpeg_quality_for_dpi(std::uint32_t max_dpi) {
  if (max_dpi < 100) return 60;
  if (max_dpi < 150) return 65;
  if (max_dpi < 200) return 75;
  if (max_dpi < 300) return 80;
  return 85;
}

ToolOutcome compress(std::span<const std::uint8_t> pdf, const CompressMode& mode) {
  if (std::holds_alternative<CompressImages>(mode)) {
    // The image recompressor of the core library is not part of this build.
    return Failed{CoreError::invalid_argument("la recompresión de imágenes no está disponible")};
  }
  auto out = optimize::optimize(pdf);
  if (!out) return Failed{std::move(out.error())};
  // Compares content, not size, so a different file of equal length still counts as changed.
  if (std::ranges::equal(*out, pdf)) {
    return Unchanged{std::string(i18n::tr("doc.compress.alreadyOptimal"))};
  }
  std::string message =
      i18n::fill_placeholders(i18n::tr("doc.compress.success"), {pdf.size(), out->size()});
  return Changed{std::move(*out), std::move(message)};
}

}  // namespace zv::tools
