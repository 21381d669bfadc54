// Visual signature: a signature image (JPEG or PNG) stretched into a
// rectangle of one page, and a marker in the document's /Keywords. A picture
// only: no cryptographic signature is made.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "zvcore/types.h"

namespace zv {

// The rectangle, in the page's default user space, used as given (no
// /Rotate or crop box correction).
struct SignaturePlacement {
  std::uint32_t page = 1;  // 1-based
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

}  // namespace zv

namespace zv::visual_signature {

inline constexpr std::string_view kXObjectBase = "QuilletSign";
inline constexpr std::string_view kKeywordsMarker = "method:visual-signature signed-by:quillet";
// What marks a document as already signed visually.
inline constexpr std::string_view kKeywordsProbe = "method:visual-signature";

Result<Bytes> add_visual_signature(std::span<const std::uint8_t> pdf,
                                   std::span<const std::uint8_t> image,
                                   const SignaturePlacement& placement);

}  // namespace zv::visual_signature
