// The compress tool's operation: the compacting re-save, or image
// recompression down to a maximum resolution.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "zvlogic/tools/outcome.h"

namespace zv::tools {

struct CompressOptimize {};
struct CompressImages {
  std::uint32_t max_dpi = 150;
};
using CompressMode = std::variant<CompressOptimize, CompressImages>;

// The JPEG quality that goes with a maximum dpi: coarser images may lose more.
int jpeg_quality_for_dpi(std::uint32_t max_dpi);

// Unchanged ("doc.compress.alreadyOptimal") exactly when the result has the
// input's bytes; else Changed with "doc.compress.success" and both sizes.
ToolOutcome compress(std::span<const std::uint8_t> pdf, const CompressMode& mode);

}  // namespace zv::tools
