#include "zvlogic/edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zv::edit {
namespace {

TEST(Edit, ToggleChoiceValue) {
  using forms::FieldKind;
  const std::vector<std::optional<std::string>> on_states = {"Yes", std::nullopt, "Two"};
  struct Case {
    FieldKind kind;
    std::string value;
    std::size_t widget;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {FieldKind::Checkbox, "Yes", 0, "Off"},
      {FieldKind::Checkbox, "Off", 0, "Yes"},
      {FieldKind::Checkbox, "", 0, "Yes"},
      {FieldKind::Radio, "Two", 2, "Two"},  // a chosen radio button stays chosen
      {FieldKind::Radio, "Yes", 2, "Two"},
      {FieldKind::Checkbox, "Off", 1, std::nullopt},  // no on-state
      {FieldKind::Checkbox, "Off", 3, std::nullopt},  // no such widget
      {FieldKind::Text, "Yes", 0, std::nullopt},
      {FieldKind::ComboBox, "Yes", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    forms::FormFieldInfo field;
    field.kind = c.kind;
    field.value = c.value;
    for (const auto& on : on_states) {
      forms::FieldWidget w;
      w.on_state = on;
      field.widgets.push_back(w);
    }
    EXPECT_EQ(toggle_choice_value(field, c.widget), c.want)
        << int(c.kind) << " " << c.value << " " << c.widget;
  }
}

TEST(Edit, ThinInkStroke) {
  using S = annotate::Stroke;
  EXPECT_EQ(thin_ink_stroke(S{{0, 0}, {0.2f, 0}, {0.4f, 0}, {1, 0}}, 0.5f), (S{{0, 0}, {1, 0}}));
  // The last point is always kept.
  EXPECT_EQ(thin_ink_stroke(S{{0, 0}, {0.1f, 0}}, 0.5f), (S{{0, 0}, {0.1f, 0}}));
  EXPECT_EQ(thin_ink_stroke(S{{3, 4}}, 0.5f), (S{{3, 4}}));
  EXPECT_EQ(thin_ink_stroke(S{}, 0.5f), S{});
  // Exactly the minimum distance keeps a point.
  EXPECT_EQ(thin_ink_stroke(S{{0, 0}, {0.3f, 0.4f}, {0.4f, 0.4f}}, 0.5f),
            (S{{0, 0}, {0.3f, 0.4f}, {0.4f, 0.4f}}));
  // A distance that is not a number keeps the point.
  S thinned = thin_ink_stroke(S{{0, 0}, {NAN, 0}, {0.1f, 0}}, 0.5f);
  ASSERT_EQ(thinned.size(), 3u);
  EXPECT_TRUE(std::isnan(thinned[1].first));
}

}  // namespace
}  // namespace zv::edit
