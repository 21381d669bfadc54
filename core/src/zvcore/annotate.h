// Annotations: helpers shared by the annotation code.
#pragma once

#include <utility>
#include <vector>

namespace zv::annotate {

using StrokePoint = std::pair<float, float>;
using Stroke = std::vector<StrokePoint>;

// The strokes that keep at least two finite points, each without its
// non-finite points, in order.
std::vector<Stroke> first_drawable_stroke(const std::vector<Stroke>& strokes);

}  // namespace zv::annotate
