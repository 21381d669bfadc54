/*
 * Drops points with a non-finite coordinate, then strokes left with fewer than two points; the
 * rest keep their order.
 */
#include "zvcore/annotate.h"

#include <cmath>

namespace zv::annotate {

std::vector<Stroke> first_drawable_stroke(const std::vector<Stroke>& strokes) {
  std::vector<Stroke> out;
  for (const auto& stroke : strokes) {
    Stroke kept;
    for (const auto& p : stroke) {
      if (std::isfinite(p.first) && std::isfinite(p.second)) kept.push_back(p);
    }
    if (kept.size() >= 2) out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace zv::annotate
