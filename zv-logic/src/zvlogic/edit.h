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

namespace zv::edit {

// The kind of a form field, in the order of the form layer's field kinds.
enum class FieldKind : std::uint8_t {
  Text = 0,
  Checkbox = 1,
  Radio = 2,
  ComboBox = 3,
  ListBox = 4,
  PushButton = 5,
  Signature = 6,
};

// What a click on a choice widget reads of a listed form field: its kind,
// its current value and the on-state name of each of its widgets.
struct ChoiceField {
  FieldKind kind = FieldKind::Text;
  std::string_view value;
  std::span<const std::optional<std::string>> widget_on_states;
};

// The field's value after a click on widget `widget`: a checkbox toggles
// between its on-state and "Off", a radio button takes its own on-state.
// None for other kinds, a widget index out of range or a widget without an
// on-state.
std::optional<std::string> toggle_choice_value(const ChoiceField& field, std::size_t widget);

// Keeps the first point, each point at least min_distance from the last kept
// one, and always the input's last point.
annotate::Stroke thin_ink_stroke(std::span<const annotate::StrokePoint> points, float min_distance);

}  // namespace zv::edit
