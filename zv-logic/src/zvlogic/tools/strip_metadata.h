// The operation of the metadata removal tool.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zvlogic/tools/outcome.h"

namespace zv::tools {

struct StripMetadataSettings {
  // 0 Title, 1 Author, 2 Subject, 3 Keywords, 4 Creator, 5 Producer, 6 the
  // two dates.
  std::vector<std::uint8_t> fields;
  bool strip_xmp = false;
  bool strip_annotation_authors = false;
};

ToolOutcome strip_metadata(std::span<const std::uint8_t> pdf,
                           const StripMetadataSettings& settings);

}  // namespace zv::tools
