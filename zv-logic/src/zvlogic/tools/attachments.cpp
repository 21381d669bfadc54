/*
 * Connects the attachment and sanitizing operations of the core to outcomes with translated
 * messages. Each one passes a core error on as Failed; adding and removing also return a report of
 * the names involved, which is moved out of the core's result. Removal and sanitizing tell a
 * changed document from an unchanged one by the core's own flag, without comparing bytes.
 */
#include "zvlogic/tools/attachments.h"

#include "zvcore/tools/add_attachments.h"
#include "zvcore/tools/sanitize.h"
#include "zvlogic/i18n.h"

namespace zv::tools {
namespace {

// n is used twice: it selects the plural form and fills the placeholder in it.
std::string counted(std::string_view key, std::uint64_t n) {
  return i18n::fill_placeholders(i18n::tr_plural(key, n), {n});
}

}  // namespace

AddAttachmentsOutcome add_attachments(std::span<const std::uint8_t> pdf,
                                      std::span<const AttachmentFile> files) {
  std::vector<NewAttachment> new_attachments;
  new_attachments.reserve(files.size());
  for (const AttachmentFile& file : files) {
    NewAttachment attachment;
    attachment.name = file.name;
    attachment.data = file.bytes;
    // A name without a known type leaves mime_type at its default and the file is still passed on.
    if (auto mime = zv::add_attachments::mime_for_name(file.name))
      attachment.mime_type = std::string(*mime);
    new_attachments.push_back(std::move(attachment));
  }
  auto out = zv::add_attachments::add_attachments(
      pdf, new_attachments, zv::add_attachments::kMaxTotalBytes, zv::add_attachments::kMaxFiles);
  if (!out) return {Failed{std::move(out.error())}, {}};
  // The count is read here because stored_names is moved into the report below.
  std::string message = counted("attachments.added", out->stored_names.size());
  return {Changed{std::move(out->bytes), std::move(message)},
          {std::move(out->stored_names), std::move(out->existing_names)}};
}

RemoveAttachmentsOutcome remove_attachments(std::span<const std::uint8_t> pdf,
                                            std::span<const std::string> names) {
  if (names.empty()) return {invalid_settings("nada que quitar"), {}};
  auto out = zv::add_attachments::remove_attachments(
      pdf, std::vector<std::string>(names.begin(), names.end()));
  if (!out) return {Failed{std::move(out.error())}, {}};
  // Filled before the changed check, so that an Unchanged outcome still tells the caller which
  // names were not found.
  RemoveAttachmentsReport report{std::move(out->removed), std::move(out->not_found),
                                 out->bytes_saved};
  if (!out->changed) {
    return {Unchanged{std::string(i18n::tr("attachments.nothingRemoved"))}, std::move(report)};
  }
  std::string message = counted("attachments.removed", report.removed.size());
  return {Changed{std::move(out->bytes), std::move(message)}, std::move(report)};
}

ToolOutcome sanitize(std::span<const std::uint8_t> pdf, bool keep_attachments) {
  auto out = zv::sanitize::sanitize(pdf, SanitizeOptions{keep_attachments});
  if (!out) return Failed{std::move(out.error())};
  if (!out->changed) return Unchanged{std::string(i18n::tr("sanitize.clean"))};
  return Changed{std::move(out->bytes), std::string(i18n::tr("sanitize.success"))};
}

}  // namespace zv::tools
