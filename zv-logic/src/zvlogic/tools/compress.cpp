/*
 * Shrinks a PDF in one of two ways chosen by the mode's variant, and compares the result with the
 * input to tell whether anything changed.
 */
#include "zvlogic/tools/compress.h"

#include <algorithm>

#include "zvcore/internal/compress_images.h"
#include "zvcore/tools/optimize.h"
#include "zvlogic/i18n.h"

namespace zv::tools {

// The limits are exclusive: 149 dpi gives 65 and 150 dpi gives 75.
int jpeg_quality_for_dpi(std::uint32_t max_dpi) {
  if (max_dpi < 100) return 60;
  if (max_dpi < 150) return 65;
  if (max_dpi < 200) return 75;
  if (max_dpi < 300) return 80;
  return 85;
}

ToolOutcome compress(std::span<const std::uint8_t> pdf, const CompressMode& mode) {
  Result<Bytes> out;
  if (const auto* images = std::get_if<CompressImages>(&mode)) {
    const int quality = jpeg_quality_for_dpi(images->max_dpi);
    out =
        compress_images::compress_images(pdf, images->max_dpi, static_cast<std::uint8_t>(quality));
  } else {
    out = optimize::optimize(pdf);
  }
  if (!out) return Failed{std::move(out.error())};
  if (std::ranges::equal(*out, pdf)) {
    return Unchanged{std::string(i18n::tr("doc.compress.alreadyOptimal"))};
  }
  // Both sizes go into the message before the bytes are moved out of the result.
  std::string message =
      i18n::fill_placeholders(i18n::tr("doc.compress.success"),
                              {i18n::byte_size(pdf.size()), i18n::byte_size(out->size())});
  return Changed{std::move(*out), std::move(message)};
}

}  // namespace zv::tools
