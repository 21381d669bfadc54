// Sanitizing: removing what a reader could execute or fetch (JavaScript,
// dangerous actions, XFA forms and, unless kept, attached files) and
// reporting what was found, per kind.
#pragma once

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv {

struct SanitizeOptions {
  // Embedded files, file-attachment annotations and /AF entries stay and
  // are not counted.
  bool keep_attachments = false;
};

struct SanitizeReport {
  std::uint32_t javascript = 0;
  std::uint32_t open_actions = 0;
  std::uint32_t page_actions = 0;
  std::uint32_t annotation_actions = 0;
  std::uint32_t launch = 0;
  std::uint32_t submit = 0;  // SubmitForm and ImportData
  std::uint32_t embedded_files = 0;
  std::uint32_t xfa = 0;
  std::uint32_t other = 0;
  std::uint32_t total_active = 0;  // every counter but embedded_files
  std::uint32_t total = 0;         // total_active + embedded_files

  bool operator==(const SanitizeReport&) const = default;
};

struct SanitizeResult {
  Bytes bytes;  // the new PDF when changed, else a copy of the input
  SanitizeReport report;
  bool changed = false;  // report.total is not zero and the PDF was saved anew
};

namespace sanitize {

Result<SanitizeResult> sanitize(std::span<const std::uint8_t> pdf, const SanitizeOptions& options);

// What a run without keeping attachments removes, without saving anything:
// the inspection of the sanitize tool.
Result<SanitizeReport> inspect(std::span<const std::uint8_t> pdf);

}  // namespace sanitize
}  // namespace zv
