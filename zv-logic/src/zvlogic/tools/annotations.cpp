/*
 * Turns two core operations on PDF annotations into outcomes with a translated message. Removal
 * passes the core's result straight on, while flattening also returns its counts and the names of
 * the fields it left, and builds its message from those details.
 */
#include "zvlogic/tools/annotations.h"

#include "zvcore/tools/flatten.h"
#include "zvlogic/i18n.h"

namespace zv::tools {

ToolOutcome remove_annotations(std::span<const std::uint8_t> pdf,
                               const RemoveAnnotationsOptions& groups) {
  if (!groups.comments && !groups.marks && !groups.stamps && !groups.links) {
    return invalid_settings("ningún grupo marcado");
  }
  return changed_or_failed(zv::remove_annotations::remove_annotations(pdf, groups),
                           std::string(i18n::tr("removeAnnotations.success")));
}

std::string flatten_message(const FlattenDetails& details) {
  // One skipped field is enough for the partial message, which gives the number left and not what
  // was flattened.
  if (!details.skipped_fields.empty()) {
    const std::uint64_t left = details.skipped_fields.size();
    return i18n::fill_placeholders(i18n::tr_plural("flatten.partial", left), {left});
  }
  // The sentence follows the field count; the annotations are a counted part.
  const std::uint64_t fields = details.fields_flattened;
  return i18n::fill_placeholders(
      i18n::tr_plural("flatten.success", fields),
      {fields, i18n::counted("flatten.success.annotations", details.annotations_flattened)});
}

FlattenOutcome flatten(std::span<const std::uint8_t> pdf, bool forms, bool annotations) {
  auto out = zv::flatten::flatten(pdf, forms, annotations);
  if (!out) return {Failed{std::move(out.error())}, {}};
  FlattenDetails details{std::move(out->skipped_fields), out->fields_flattened,
                         out->annotations_flattened, out->links_kept, out->annotations_removed};
  // Has to run before details is moved into the result, since it reads the counts and the skipped
  // names.
  std::string message = flatten_message(details);
  return {Changed{std::move(out->bytes), std::move(message)}, std::move(details)};
}

}  // namespace zv::tools
