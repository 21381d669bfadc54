// Visual signature: a signature image (JPEG or PNG) stretched into a
// rectangle of one page, and a marker in the document's /Keywords. A picture
// only: no cryptographic signature is made.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "zvcore/types.h"

namespace zv {

// The rectangle, in the page's default user space, used as given, and the
// clockwise quarter turn the page is shown with: the image fills the
// rectangle upright as the page is shown (at 90 and 270 the image's width
// runs along the rectangle's height). Any turn that is not a multiple of 90
// counts as 0.
struct SignaturePlacement {
  std::uint32_t page = 1;  // 1-based
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  std::int32_t rotation = 0;
};

// A page as it is shown: its visible box in default user space (the crop
// box clipped to the media box) and the clockwise turn it is shown with
// (0, 90, 180 or 270).
struct ShownPage {
  float left = 0;
  float bottom = 0;
  float right = 0;
  float top = 0;
  std::int32_t rotation = 0;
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

// How the page (1-based) of a document is shown, for mapping a rectangle
// chosen on the shown page into the page's own space. Fails as
// add_visual_signature does for a document it cannot read or a page it
// does not have.
Result<ShownPage> shown_page(std::span<const std::uint8_t> pdf, std::uint32_t page);

}  // namespace zv::visual_signature
