// The operations of the attachment tools and of sanitizing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zvlogic/tools/outcome.h"

namespace zv::tools {

// A file to embed: its name (as picked) and its bytes.
struct AttachmentFile {
  std::string name;
  Bytes bytes;
};

// Empty on Failed.
struct AddAttachmentsReport {
  std::vector<std::string> stored_names;    // in input order
  std::vector<std::string> existing_names;  // attachments the document had
};
struct AddAttachmentsOutcome {
  ToolOutcome outcome;
  AddAttachmentsReport report;
};

// At most 20 files and 50 MiB a call; the core refuses more.
AddAttachmentsOutcome add_attachments(std::span<const std::uint8_t> pdf,
                                      std::span<const AttachmentFile> files);

// Empty on Failed.
struct RemoveAttachmentsReport {
  std::vector<std::string> removed;
  std::vector<std::string> not_found;
  std::int64_t bytes_saved = 0;  // input length - output length
};
struct RemoveAttachmentsOutcome {
  ToolOutcome outcome;
  RemoveAttachmentsReport report;
};

// Unchanged when none of the names was there.
RemoveAttachmentsOutcome remove_attachments(std::span<const std::uint8_t> pdf,
                                            std::span<const std::string> names);

// Unchanged when there was no active content to remove.
ToolOutcome sanitize(std::span<const std::uint8_t> pdf, bool keep_attachments);

}  // namespace zv::tools
