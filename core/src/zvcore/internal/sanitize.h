// The sanitizing steps on the object model, for the callers that need the
// edited document or test its rules.
#pragma once

#include <optional>
#include <string>

#include "zvcore/doc.h"
#include "zvcore/tools/sanitize.h"

namespace zv::sanitize {

struct StrippedDocument {
  PdfDocument document;
  SanitizeReport report;
};

// Loads, walks, writes the edits, prunes and scrubs; nothing is saved.
Result<StrippedDocument> strip_active_content(std::span<const std::uint8_t> pdf,
                                              bool keep_attachments);

// The /S of an action dictionary that a reader would run or use to fetch or
// open something (without its slash), else none.
std::optional<std::string> active_action_type(PdfDocument& doc, QPDFObjectHandle dict);

}  // namespace zv::sanitize
