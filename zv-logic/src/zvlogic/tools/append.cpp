/*
 * Adds pages behind the current document by giving the core's merge a list of PDFs with the
 * current one first. Images are turned into a PDF of their own beforehand, so both operations end
 * in the same merge call.
 */
#include "zvlogic/tools/append.h"

#include <string>
#include <vector>

#include "zvcore/tools/images_to_pdf.h"
#include "zvcore/tools/merge.h"
#include "zvlogic/i18n.h"

namespace zv::tools {

ToolOutcome append_pdfs(std::span<const std::uint8_t> pdf, std::span<const Bytes> others) {
  if (others.empty()) return invalid_settings("no hay PDF que unir");
  std::vector<std::span<const std::uint8_t>> inputs;
  inputs.reserve(others.size() + 1);
  inputs.push_back(pdf);
  for (const Bytes& other : others) inputs.emplace_back(other);
  return changed_or_failed(zv::merge::merge(inputs), std::string(i18n::tr("PDF añadido/unido.")));
}

ToolOutcome append_images(std::span<const std::uint8_t> pdf, std::span<const Bytes> images) {
  if (images.empty()) return invalid_settings("no hay imágenes");
  auto pages = zv::images_to_pdf::images_to_pdf(images);
  if (!pages) return Failed{std::move(pages.error())};
  // The second span borrows the buffer held by pages, which has to stay alive until merge returns.
  const std::span<const std::uint8_t> inputs[] = {pdf, *pages};
  const std::uint64_t count = images.size();
  return changed_or_failed(
      zv::merge::merge(inputs),
      i18n::fill_placeholders(i18n::tr_plural("images.appended.success", count), {count}));
}

}  // namespace zv::tools
