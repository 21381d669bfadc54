// Small helpers of annotation and form editing in the document view: the next
// value of a clicked checkbox or radio button, and thinning an ink stroke.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zvcore/annotate.h"
#include "zvcore/forms.h"

namespace zv::edit {

// The field's value after a click on its listed widget `widget`: a checkbox
// toggles between its on-state and "Off", a radio button takes its own
// on-state. None for other kinds, a widget index out of range or a widget
// without an on-state.
std::optional<std::string> toggle_choice_value(const forms::FormFieldInfo& field,
                                               std::size_t widget);

// Keeps the first point, each point at least min_distance from the last kept
// one, and always the input's last point.
annotate::Stroke thin_ink_stroke(std::span<const annotate::StrokePoint> points, float min_distance);

}  // namespace zv::edit
