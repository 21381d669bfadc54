// Page view coordinates: PDF user space seen from the top-left corner of the
// page's visible box as displayed after its rotation. Everything stays f32
// and nothing is rounded, so that a listed rectangle maps back exactly.
#include <cmath>

#include "zvcore/annotate.h"

namespace zv::annotate {
namespace {

Point view_point(float px, float py, const PageGeometry& g) {
  switch (g.rotation) {
    case 90:
      return {py - g.bottom, px - g.left};
    case 180:
      return {g.right - px, py - g.bottom};
    case 270:
      return {g.top - py, g.right - px};
    default:
      return {px - g.left, g.top - py};
  }
}

}  // namespace

ViewRect view_rect(const PdfRect& rect, const PageGeometry& page) {
  const Point a = view_point(rect.x0, rect.y0, page);
  const Point b = view_point(rect.x1, rect.y1, page);
  return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fabs(a.x - b.x), std::fabs(a.y - b.y)};
}

Point pdf_point(float vx, float vy, const PageGeometry& page) {
  switch (page.rotation) {
    case 90:
      return {page.left + vy, page.bottom + vx};
    case 180:
      return {page.right - vx, page.bottom + vy};
    case 270:
      return {page.right - vy, page.top - vx};
    default:
      return {page.left + vx, page.top - vy};
  }
}

Point pdf_delta(float dx, float dy, const PageGeometry& page) {
  const Point moved = pdf_point(dx, dy, page);
  const Point origin = pdf_point(0, 0, page);
  return {moved.x - origin.x, moved.y - origin.y};
}

}  // namespace zv::annotate
