// Embedded files. The loader here is shared by every tool that must refuse
// protected input outright.
#pragma once

#include "doc.h"

namespace zv::add_attachments {

// Loads like doc::load_document and fails with Encrypted when the encryption
// test finds the document protected.
Result<PdfDocument> load_unencrypted(std::span<const std::uint8_t> pdf);

}  // namespace zv::add_attachments
