/*
 * Builds the list of metadata fields to remove and hands it to the core together with the XMP
 * flag, refusing settings that select nothing.
 */
#include "zvlogic/tools/strip_metadata.h"

#include <optional>
#include <string>

#include "zvcore/tools/strip_metadata.h"
#include "zvlogic/i18n.h"

namespace zv::tools {

ToolOutcome strip_metadata(std::span<const std::uint8_t> pdf,
                           const StripMetadataSettings& settings) {
  if (settings.fields.empty() && !settings.strip_xmp && !settings.strip_annotation_authors) {
    return invalid_settings("nada que borrar");
  }
  // Always an explicit list: the core reads a missing one as Title to Dates.
  std::vector<MetadataField> fields;
  // The extra place is for AnnotationAuthors. With only strip_xmp set the list stays empty, but it
  // is still passed.
  fields.reserve(settings.fields.size() + 1);
  // The codes are cast as they are, so their numbering must match MetadataField.
  for (std::uint8_t code : settings.fields) fields.push_back(static_cast<MetadataField>(code));
  if (settings.strip_annotation_authors) fields.push_back(MetadataField::AnnotationAuthors);
  return changed_or_failed(
      zv::strip_metadata::strip_metadata(pdf, std::optional(std::move(fields)), settings.strip_xmp),
      std::string(i18n::tr("doc.stripMetadata.success")));
}

}  // namespace zv::tools
