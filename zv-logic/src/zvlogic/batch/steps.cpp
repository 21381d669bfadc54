/*
 * Describes the options of each batch step as data and applies the user's edits to the list of
 * steps. step_options turns a step into captions, checks and drop-downs, and the *_entry functions
 * find which entry stands for the stored value. The setters go the other way, from a chosen entry
 * back to the value, so both directions must use the same tables in the same order. Edits take the
 * list and an index, and one that is out of range leaves the list as it was.
 */
#include "zvlogic/batch/steps.h"

#include <array>
#include <utility>

#include "zvlogic/i18n.h"
#include "zvlogic/tools/scope.h"
#include "zvlogic/view/tools/choices.h"

namespace zv::batch_window {
namespace {

using presets::BatchStep;
using presets::StepTool;

constexpr const auto& kAngles = presets::kRotationAngles;
// The tool pages' own choices, in their order.
constexpr const auto& kLayouts = tools_panel::kNUpChoices;
// Has no entry for matching the first page. The drop-down puts that one in front, so its positions
// are one higher than the positions here.
constexpr const auto& kPageSizes = tools_panel::kScaleTargetIds;

std::string tr(std::string_view key) {
  return std::string(i18n::tr(key));
}

// Maps a flag to the member that stores it. Reading and writing both go through this one mapping,
// so they cannot disagree; a new flag needs its case here.
bool BatchStep::*field(StepFlag flag) {
  switch (flag) {
    case StepFlag::KeepAttachments:
      return &BatchStep::keep_attachments;
    case StepFlag::RemoveComments:
      return &BatchStep::remove_comments;
    case StepFlag::RemoveMarks:
      return &BatchStep::remove_marks;
    case StepFlag::RemoveStamps:
      return &BatchStep::remove_stamps;
    case StepFlag::RemoveLinks:
      return &BatchStep::remove_links;
    case StepFlag::FlattenForms:
      return &BatchStep::flatten_forms;
    case StepFlag::FlattenAnnotations:
      return &BatchStep::flatten_annotations;
    case StepFlag::Stretch:
      return &BatchStep::stretch;
  }
  // Only a value outside the enum gets here; the function still has to return some member.
  return &BatchStep::stretch;
}

StepOption caption(std::string text) {
  StepOption o;
  o.kind = OptionKind::Caption;
  o.text = std::move(text);
  return o;
}

StepOption check(const BatchStep& step, std::string_view key, StepFlag flag) {
  StepOption o;
  o.kind = OptionKind::Check;
  o.text = tr(key);
  o.flag = flag;
  o.active = flag_of(step, flag);
  return o;
}

// A stored value that matches no entry still needs a selection, so the first entry is shown and
// invalid tells it apart from a real choice of that entry.
StepOption drop_down(OptionKind kind, std::string label, std::vector<std::string> entries,
                     std::optional<std::size_t> selected) {
  StepOption o;
  o.kind = kind;
  o.text = std::move(label);
  o.entries = std::move(entries);
  o.selected = selected.value_or(0);
  o.invalid = !selected.has_value();
  return o;
}

}  // namespace

std::string_view tool_title_key(StepTool tool) {
  return presets::step_kind(tool).title_key;
}

std::vector<std::string> tool_entries() {
  std::vector<std::string> out;
  for (const presets::StepKind& kind : presets::kStepKinds) out.push_back(tr(kind.title_key));
  return out;
}

// Positions follow kStepKinds, the same order as tool_entries. One past the end falls back to
// Compress.
StepTool tool_at(std::size_t position) {
  return position < presets::kStepKinds.size() ? presets::kStepKinds[position].tool
                                               : StepTool::Compress;
}

BatchStep default_step(StepTool tool) {
  BatchStep step;
  step.tool = tool;
  return step;
}

bool flag_of(const BatchStep& step, StepFlag flag) {
  return step.*field(flag);
}

void set_flag(BatchStep& step, StepFlag flag, bool value) {
  step.*field(flag) = value;
}

std::optional<std::size_t> angle_entry(std::int32_t angle) {
  // The remainder keeps the sign in C++, so 360 is added before the second one: -90 gives 270, and
  // 450 gives 90.
  const std::int32_t turn = ((angle % 360) + 360) % 360;
  for (std::size_t i = 0; i < kAngles.size(); ++i)
    if (kAngles[i] == turn) return i;
  return std::nullopt;
}

std::optional<std::size_t> layout_entry(std::uint32_t layout) {
  for (std::size_t i = 0; i < kLayouts.size(); ++i)
    if (kLayouts[i] == layout) return i;
  return std::nullopt;
}

std::optional<std::size_t> page_size_entry(std::string_view page_size) {
  // An empty size means matching the first page, which is entry 0.
  if (page_size.empty()) return 0;
  for (std::size_t i = 0; i < kPageSizes.size(); ++i)
    if (kPageSizes[i] == page_size) return i + 1;
  // A size missing from the table gives no entry, and drop_down then marks the option as invalid.
  return std::nullopt;
}

// The order of the options is the order in which they are returned. The switch has no default, so
// a tool without a case would get an empty list, just like the three that have no options.
std::vector<StepOption> step_options(const BatchStep& step) {
  std::vector<StepOption> out;
  switch (step.tool) {
    case StepTool::Compress:
    case StepTool::PdfInfo:
    case StepTool::PageNumbers:
      break;
    case StepTool::Rotate: {
      // The same text serves as a visible caption and as the label of the control itself.
      out.push_back(caption(tr("Ángulo")));
      std::vector<std::string> entries;
      // The number and its sign read as one, in either direction.
      for (std::int32_t a : kAngles) entries.push_back(i18n::isolate(std::to_string(a) + "°"));
      out.push_back(drop_down(OptionKind::Angle, tr("Ángulo"), std::move(entries),
                              angle_entry(step.rotation_angle)));
      break;
    }
    case StepTool::Watermark: {
      out.push_back(caption(tr("Texto")));
      StepOption entry;
      entry.kind = OptionKind::WatermarkText;
      entry.text = tr("Texto");
      entry.value = step.watermark_text;
      out.push_back(std::move(entry));
      break;
    }
    case StepTool::Protect:
      out.push_back(caption(tr("batch.protectNote")));
      break;
    case StepTool::Sanitize:
      out.push_back(check(step, "sanitize.keepAttachments", StepFlag::KeepAttachments));
      break;
    case StepTool::RemoveAnnotations:
      out.push_back(check(step, "batch.removeComments", StepFlag::RemoveComments));
      out.push_back(check(step, "batch.removeMarks", StepFlag::RemoveMarks));
      out.push_back(check(step, "batch.removeStamps", StepFlag::RemoveStamps));
      out.push_back(check(step, "batch.removeLinks", StepFlag::RemoveLinks));
      out.push_back(caption(tr("removeAnnotations.linksWarning")));
      break;
    case StepTool::Flatten:
      out.push_back(check(step, "batch.flattenForms", StepFlag::FlattenForms));
      out.push_back(check(step, "batch.flattenAnnotations", StepFlag::FlattenAnnotations));
      break;
    case StepTool::NUp: {
      out.push_back(caption(tr("nUp.layout")));
      std::vector<std::string> entries;
      for (std::uint32_t n : kLayouts) {
        entries.push_back(i18n::fill_placeholders(i18n::tr("nUp.layoutOption"), {n}));
      }
      out.push_back(drop_down(OptionKind::Layout, tr("nUp.layout"), std::move(entries),
                              layout_entry(step.n_up_layout)));
      break;
    }
    case StepTool::ScalePages: {
      out.push_back(caption(tr("scalePages.target")));
      // This entry must stay first: page_size_entry and set_page_size both count it as position 0.
      std::vector<std::string> entries{tr("scalePages.matchFirst")};
      for (std::string_view id : kPageSizes) entries.push_back(tools::page_size_label(id));
      out.push_back(drop_down(OptionKind::PageSize, tr("scalePages.target"), std::move(entries),
                              page_size_entry(step.page_size)));
      out.push_back(check(step, "scalePages.stretch", StepFlag::Stretch));
      break;
    }
  }
  return out;
}

// Another tool replaces the whole step with defaults, so none of the old tool's settings linger.
// Choosing the same tool again is reported as Same and keeps the settings.
ToolChange change_tool(std::vector<BatchStep>& steps, std::size_t index, std::size_t position) {
  if (index >= steps.size()) return ToolChange::NoStep;
  const StepTool tool = tool_at(position);
  if (steps[index].tool == tool) return ToolChange::Same;
  steps[index] = default_step(tool);
  return ToolChange::Changed;
}

bool set_angle(std::vector<BatchStep>& steps, std::size_t index, std::size_t entry) {
  if (index >= steps.size() || entry >= kAngles.size()) return false;
  steps[index].rotation_angle = kAngles[entry];
  return true;
}

bool set_layout(std::vector<BatchStep>& steps, std::size_t index, std::size_t entry) {
  if (index >= steps.size() || entry >= kLayouts.size()) return false;
  steps[index].n_up_layout = kLayouts[entry];
  return true;
}

bool set_page_size(std::vector<BatchStep>& steps, std::size_t index, std::size_t entry) {
  // One entry more than the table is allowed because of the extra first one: with 3 sizes the
  // entries 0 to 3 are valid.
  if (index >= steps.size() || entry > kPageSizes.size()) return false;
  steps[index].page_size = entry == 0 ? std::string() : std::string(kPageSizes[entry - 1]);
  return true;
}

bool set_watermark_text(std::vector<BatchStep>& steps, std::size_t index, std::string text) {
  if (index >= steps.size()) return false;
  steps[index].watermark_text = std::move(text);
  return true;
}

bool set_step_flag(std::vector<BatchStep>& steps, std::size_t index, StepFlag flag, bool value) {
  if (index >= steps.size()) return false;
  set_flag(steps[index], flag, value);
  return true;
}

bool move_step(std::vector<BatchStep>& steps, std::size_t index, int delta) {
  if (index >= steps.size()) return false;
  // Signed arithmetic lets a move above the top come out as -1 and be refused; unsigned it would
  // wrap to a huge index.
  const auto target = static_cast<long long>(index) + delta;
  if (target < 0 || target >= static_cast<long long>(steps.size())) return false;
  // Exchanges two steps, which is a move for a delta of 1 or -1; a larger delta would not shift
  // the steps in between.
  std::swap(steps[index], steps[static_cast<std::size_t>(target)]);
  return true;
}

bool remove_step(std::vector<BatchStep>& steps, std::size_t index) {
  // The last remaining step cannot be removed, so the editor never empties the list.
  if (steps.size() <= 1 || index >= steps.size()) return false;
  steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

bool add_step(std::vector<BatchStep>& steps) {
  // Tests for at least the limit, not equality, because a stored preset may already exceed it.
  if (steps.size() >= kMaxSteps) return false;
  steps.push_back(default_step());
  return true;
}

// A name already given wins, then the title of the first step; without either the suggestion is
// empty.
std::string suggested_preset_name(std::string_view draft_name,
                                  const std::vector<BatchStep>& steps) {
  if (!draft_name.empty()) return std::string(draft_name);
  if (!steps.empty()) return tr(tool_title_key(steps.front().tool));
  return {};
}

}  // namespace zv::batch_window
