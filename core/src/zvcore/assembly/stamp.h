// Shared helpers of the tools that stamp text on pages (page numbers, header
// and footer, watermark).
#pragma once

#include <array>
#include <cmath>
#include <span>

#include "zvcore/doc.h"

namespace zv::stamp {

// "font_size debe ser > 0" unless the size is a finite number above 0.
Status check_font_size(float font_size);

// The page's /MediaBox as stored (llx, lly, urx, ury, inherited, not
// normalised), or 0 0 595 842 without one.
std::array<float, 4> media_box(PdfDocument& doc, ObjectRef page);

// The fill operation of black text.
doc::Operation black_fill();

// Whether every number among the operations' operands is finite.
bool all_finite(std::span<const doc::Operation> ops);

// Appends the operations as a new content stream after checking that every
// number in them is finite: a huge font size or page box can overflow the
// computed positions, and "inf" must never reach a content stream.
Status append_content(PdfDocument& doc, ObjectRef page, std::span<const doc::Operation> ops);

}  // namespace zv::stamp
