// The operations of the tools that take annotations out of the interactive
// layer: removal by group, and flattening into the page content.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zvcore/tools/remove_annotations.h"
#include "zvlogic/tools/outcome.h"

namespace zv::tools {

using remove_annotations::RemoveAnnotationsOptions;

// At least one group must be chosen.
ToolOutcome remove_annotations(std::span<const std::uint8_t> pdf,
                               const RemoveAnnotationsOptions& groups);

// What flattening did besides the new bytes, for the caller's status line;
// empty on Failed.
struct FlattenDetails {
  std::vector<std::string> skipped_fields;  // full names, left editable
  std::uint32_t fields_flattened = 0;
  std::uint32_t annotations_flattened = 0;
  std::uint32_t links_kept = 0;
  std::uint32_t annotations_removed = 0;  // had no appearance to draw
};

struct FlattenOutcome {
  ToolOutcome outcome;
  FlattenDetails details;
};

// The core refuses two false flags with its own message.
FlattenOutcome flatten(std::span<const std::uint8_t> pdf, bool forms, bool annotations);
// "flatten.partial" when a field was left, else "flatten.success".
std::string flatten_message(const FlattenDetails& details);

}  // namespace zv::tools
