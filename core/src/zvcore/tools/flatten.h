// Flattening: drawing form widgets and annotations into their pages as plain
// content and taking them out of the interactive layer, and the read-only
// scan that tells beforehand what flattening would meet.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zvcore/types.h"

namespace zv::flatten {

struct FlattenScan {
  // Terminal fields of the form.
  std::uint32_t form_fields = 0;
  // Annotations on the pages other than links, popups and widgets.
  std::uint32_t annotations = 0;
  // The form has an XFA part, which flattening leaves editable.
  bool has_xfa = false;
};

struct FlattenReport {
  Bytes bytes;
  // Full names of the fields left as they were, in form order.
  std::vector<std::string> skipped_fields;
  std::uint32_t fields_flattened = 0;
  // Drawn into their pages and removed.
  std::uint32_t annotations_flattened = 0;
  // Removed with nothing drawn: hidden, without a usable rectangle or
  // appearance, or whose appearance failed to draw.
  std::uint32_t annotations_removed = 0;
  std::uint32_t links_kept = 0;
};

Result<FlattenScan> scan_flatten(std::span<const std::uint8_t> pdf);

// Flattens the form (forms), the other annotations (annotations) or both,
// and saves the whole document anew. Links always stay.
Result<FlattenReport> flatten(std::span<const std::uint8_t> pdf, bool forms, bool annotations);

}  // namespace zv::flatten
