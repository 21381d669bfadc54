// Shared helpers of the tools that stamp text or an image on pages (page
// numbers, header and footer, watermark, visual signature).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

#include "zvcore/doc.h"
#include "zvcore/fonts.h"

namespace zv::stamp {

// "font_size debe ser > 0" unless the size is a finite number above 0.
Status check_font_size(float font_size);

// A page as a viewer shows it: the visible box in default user space and the
// clockwise quarter turn it is displayed with. Stamps are placed in it, so
// that corners and margins are those the user sees.
struct PageView {
  float left = 0;
  float bottom = 0;
  float right = 595;
  float top = 842;
  std::uint32_t rotation = 0;  // 0, 90, 180 or 270

  // The displayed page's size: the box, its sides swapped by a quarter turn.
  float width() const;
  float height() const;
  // A point of the displayed page (from its bottom-left corner, y upward)
  // in default user space.
  std::pair<float, float> to_page(float x, float y) const;
};

// The visible box is the /CropBox clipped to the /MediaBox, both inherited
// through the page tree and normalised; a crop box that is missing, not four
// finite numbers, or leaves nothing of the media box gives the media box.
// Without a usable media box: 0 0 595 842. The turn is the inherited integer
// /Rotate reduced to 0 … 359; any value that is not a quarter turn is shown
// upright (0), as our renderer draws it.
PageView page_view(PdfDocument& doc, ObjectRef page);

// The operations that draw a layout in black, upright on the displayed page,
// with the start of its baseline at the displayed point (x, y).
std::vector<doc::Operation> upright_text_ops(std::string_view prefix,
                                             const fonts::TextLayout& layout, const PageView& view,
                                             float font_size, float x, float y);

// The fill operation of black text.
doc::Operation black_fill();

// Whether every number among the operations' operands is finite.
bool all_finite(std::span<const doc::Operation> ops);

// Appends the operations as a new content stream after checking that every
// number in them is finite: a huge font size or page box can overflow the
// computed positions, and "inf" must never reach a content stream.
Status append_content(PdfDocument& doc, ObjectRef page, std::span<const doc::Operation> ops);

}  // namespace zv::stamp
