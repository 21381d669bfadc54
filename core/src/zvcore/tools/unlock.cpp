/*
 * Opens a PDF with the given password, refuses one that is not encrypted, and saves it without
 * encryption, putting the original file identifier back into the saved bytes.
 */
#include "zvcore/tools/unlock.h"

#include "zvcore/assembly/file_id.h"
#include "zvcore/doc.h"

namespace zv::unlock {

Result<Bytes> unlock(std::span<const std::uint8_t> pdf, const SecretString& password) {
  doc::LoadOptions options;
  options.password = password;
  auto doc = doc::load_document(std::make_shared<const Bytes>(pdf.begin(), pdf.end()), options);
  if (!doc) {
    // The loader reports a refused empty password as a protected input.
    if (doc.error().kind == CoreErrorKind::Encrypted) return fail(CoreError::wrong_password());
    return fail(doc.error());
  }
  if (!doc->pdf().isEncrypted()) {
    return fail(
        about(CoreError::invalid_argument("el PDF de entrada no está protegido con contraseña"),
              CoreErrorCause::NotProtected));
  }
  // Taken before saving, because the restore works on the saved bytes. A document without an
  // identifier skips that step.
  const auto id = file_id::read(doc->trailer());
  auto saved = doc::save_document(*doc, {.keep_encryption = false});
  if (!saved) return saved;
  if (id) {
    if (auto kept = file_id::restore(*saved, *id); !kept) return fail(kept.error());
  }
  return saved;
}

}  // namespace zv::unlock
