/*
 * Loads first and tests for protection second, so a load error reaches the caller unchanged.
 */
#include "tools/add_attachments.h"

namespace zv::add_attachments {

Result<PdfDocument> load_unencrypted(std::span<const std::uint8_t> pdf) {
  auto doc = doc::load_document(pdf);
  if (!doc) return doc;
  if (doc::is_protected(*doc))
    return fail(CoreError::encrypted(std::string(kEncryptedInputMessage)));
  return doc;
}

}  // namespace zv::add_attachments
