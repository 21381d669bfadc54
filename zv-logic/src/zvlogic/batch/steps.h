// The step editor of the batch window without widgets: what each step's
// card holds (the tool entry, the option widgets and the entry they show
// selected), and the edits its buttons and drop-downs make to the draft.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zvlogic/presets.h"

namespace zv::batch_window {

using presets::kMaxSteps;

// The catalog key of a tool's entry (also the name saving suggests).
std::string_view tool_title_key(presets::StepTool tool);
// The entries, translated, in tool order (one per presets::kStepKinds row).
std::vector<std::string> tool_entries();
// The tool of an entry; Compress past the last.
presets::StepTool tool_at(std::size_t position);

// A fresh step of the tool, every option at its default.
presets::BatchStep default_step(presets::StepTool tool = presets::StepTool::Compress);

// The boolean options a check of a card writes.
enum class StepFlag : std::uint8_t {
  KeepAttachments,
  RemoveComments,
  RemoveMarks,
  RemoveStamps,
  RemoveLinks,
  FlattenForms,
  FlattenAnnotations,
  Stretch,
};
bool flag_of(const presets::BatchStep& step, StepFlag flag);
void set_flag(presets::BatchStep& step, StepFlag flag, bool value);

enum class OptionKind : std::uint8_t { Caption, Angle, Layout, PageSize, WatermarkText, Check };

// One option widget of a card, top to bottom.
struct StepOption {
  OptionKind kind = OptionKind::Caption;
  std::string text;                  // caption, check label or accessible label
  std::vector<std::string> entries;  // of a drop-down
  std::size_t selected = 0;          // of a drop-down
  // Of a drop-down whose stored value is none of its entries: no entry is
  // shown chosen, a note says so and the preset does not run.
  bool invalid = false;
  std::string value;  // the entry's text
  StepFlag flag = StepFlag::KeepAttachments;
  bool active = false;  // of a check
};
std::vector<StepOption> step_options(const presets::BatchStep& step);

// The entry of a stored value; none for a value outside the entries (the
// step is left as it is).
std::optional<std::size_t> angle_entry(std::int32_t angle);
std::optional<std::size_t> layout_entry(std::uint32_t layout);
std::optional<std::size_t> page_size_entry(std::string_view page_size);

// The edits. Each writes only when its step exists (and the change makes
// sense); the answer says whether anything was written.
enum class ToolChange : std::uint8_t { Changed, Same, NoStep };
ToolChange change_tool(std::vector<presets::BatchStep>& steps, std::size_t index,
                       std::size_t position);
bool set_angle(std::vector<presets::BatchStep>& steps, std::size_t index, std::size_t entry);
bool set_layout(std::vector<presets::BatchStep>& steps, std::size_t index, std::size_t entry);
bool set_page_size(std::vector<presets::BatchStep>& steps, std::size_t index, std::size_t entry);
bool set_watermark_text(std::vector<presets::BatchStep>& steps, std::size_t index,
                        std::string text);
bool set_step_flag(std::vector<presets::BatchStep>& steps, std::size_t index, StepFlag flag,
                   bool value);
bool move_step(std::vector<presets::BatchStep>& steps, std::size_t index, int delta);
bool remove_step(std::vector<presets::BatchStep>& steps, std::size_t index);
bool add_step(std::vector<presets::BatchStep>& steps);

// The name the save dialog offers before it is made free: the draft's name,
// else the title of its first step's tool, else nothing.
std::string suggested_preset_name(std::string_view draft_name,
                                  const std::vector<presets::BatchStep>& steps);

}  // namespace zv::batch_window
