// The operations that add pages at the end of the current document: other
// PDFs, or images (one page each).
#pragma once

#include <cstdint>
#include <span>

#include "zvlogic/tools/outcome.h"

namespace zv::tools {

// The current document first, then the others in the given order.
ToolOutcome append_pdfs(std::span<const std::uint8_t> pdf, std::span<const Bytes> others);
// The current document, then one page per image (PNG or JPEG) in order.
ToolOutcome append_images(std::span<const std::uint8_t> pdf, std::span<const Bytes> images);

}  // namespace zv::tools
