#include "zvlogic/edit.h"

#include <cmath>

namespace zv::edit {

std::optional<std::string> toggle_choice_value(const forms::FormFieldInfo& field,
                                               std::size_t widget) {
  if (widget >= field.widgets.size()) return std::nullopt;
  const std::optional<std::string>& on = field.widgets[widget].on_state;
  if (!on) return std::nullopt;
  switch (field.kind) {
    case forms::FieldKind::Checkbox:
      if (field.value == *on) return std::string("Off");
      return *on;
    case forms::FieldKind::Radio:
      return *on;  // a chosen radio button stays chosen
    default:
      return std::nullopt;
  }
}

annotate::Stroke thin_ink_stroke(std::span<const annotate::StrokePoint> points,
                                 float min_distance) {
  annotate::Stroke out;
  if (points.empty()) return out;
  out.push_back(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto& last = out.back();
    float dx = points[i].first - last.first;
    float dy = points[i].second - last.second;
    float d = std::sqrt(dx * dx + dy * dy);
    if (std::isnan(d) || d >= min_distance) out.push_back(points[i]);
  }
  // The stroke ends where the input ended; a coordinate that is not a number
  // never equals anything, so such an end point is appended too.
  const auto& end = points.back();
  const auto& kept = out.back();
  if (!(end.first == kept.first) || !(end.second == kept.second)) out.push_back(end);
  return out;
}

}  // namespace zv::edit
