// Batch presets: named chains of tool steps, their file "presets.json", the
// record ids shared with watched folders, and the runner that applies a
// preset to one PDF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvcore/secret.h"
#include "zvcore/types.h"
#include "zvlogic/i18n.h"
#include "zvlogic/storage.h"

namespace zv::presets {

// Stored by name; the order is part of the file format. A new kind goes last,
// with its row at the end of kStepKinds and the size check below naming it.
enum class StepTool : std::uint8_t {
  Compress = 0,
  Rotate,
  PdfInfo,
  Watermark,
  PageNumbers,
  Protect,
  Sanitize,
  RemoveAnnotations,
  Flatten,
  NUp,
  ScalePages,
};

// What a step kind is.
struct StepKind {
  StepTool tool;
  std::string_view name;        // stored in the file: "compress", "rotate", …
  std::string_view title_key;   // the step editor's entry, also the name saving suggests
  std::string_view suffix_key;  // the output name's suffix of a one-step preset
  // Writes a new document from the pages, losing what it does not carry over.
  bool rebuilds;
};

// One row per step kind, indexed by StepTool.
inline constexpr std::array<StepKind, 11> kStepKinds = {{
    {StepTool::Compress, "compress", "tool.compress.title", "service.suffix.compressed", false},
    {StepTool::Rotate, "rotate", "tool.rotate.title", "suffix.rotated", false},
    {StepTool::PdfInfo, "pdf-info", "pdfInfo.cta", "suffix.noMetadata", false},
    {StepTool::Watermark, "watermark", "tool.watermark.title", "suffix.watermark", false},
    {StepTool::PageNumbers, "page-numbers", "tool.page-numbers.title", "suffix.numbered", false},
    {StepTool::Protect, "protect", "tool.protect.title", "suffix.protected", false},
    {StepTool::Sanitize, "sanitize", "tool.sanitize.title", "suffix.sanitized", false},
    {StepTool::RemoveAnnotations, "remove-annotations", "tool.remove-annotations.title",
     "suffix.noAnnotations", false},
    {StepTool::Flatten, "flatten", "tool.flatten.title", "suffix.flattened", true},
    {StepTool::NUp, "n-up", "tool.n-up.title", "suffix.nUp", true},
    {StepTool::ScalePages, "scale-pages", "tool.scale-pages.title", "suffix.resized", true},
}};
static_assert(kStepKinds.size() == static_cast<std::size_t>(StepTool::ScalePages) + 1,
              "one row per step kind");
static_assert(
    [] {
      for (std::size_t i = 0; i < kStepKinds.size(); ++i) {
        if (static_cast<std::size_t>(kStepKinds[i].tool) != i) return false;
      }
      return true;
    }(),
    "the rows stand in the order of StepTool");

// The kind's row.
constexpr const StepKind& step_kind(StepTool tool) {
  return kStepKinds[static_cast<std::size_t>(tool)];
}

// "compress", "rotate", "pdf-info", … "scale-pages".
std::string_view tool_name(StepTool tool);
std::optional<StepTool> tool_from_name(std::string_view name);

// One step. Every step carries every field; its tool reads only its own.
// A new step's fields are the defaults that reading uses for absent keys.
struct BatchStep {
  StepTool tool = StepTool::Compress;
  std::int32_t rotation_angle = 90;
  std::string watermark_text = std::string(i18n::tr("watermark.defaultText"));
  bool keep_attachments = true;
  bool remove_comments = true;
  bool remove_marks = true;
  bool remove_stamps = false;
  bool remove_links = false;
  bool flatten_forms = true;
  bool flatten_annotations = true;
  std::uint32_t n_up_layout = 2;
  std::string page_size;  // empty: the first page's size
  bool stretch = false;
  // Held in memory for one run only; never written.
  SecretString password;
};

struct BatchPreset {
  std::string id;
  std::string name;
  std::vector<BatchStep> steps;
};

struct PresetStore {
  std::vector<BatchPreset> presets;
  std::optional<std::filesystem::path> path;  // none without a configuration folder
};

using storage::IoError;

// Never fails: a missing, unreadable or damaged file gives fewer presets.
PresetStore load_presets(const std::optional<std::filesystem::path>& path);
// Writes the whole list. A file that exists but cannot be read is never
// replaced; one holding presets that did not load is kept beside it as
// "presets.json.bak" first.
std::expected<void, IoError> save_presets(const PresetStore& store);
// Replaces the first preset with the same id in place, else appends; saves.
std::expected<void, IoError> upsert_preset(PresetStore& store, BatchPreset preset);
// Removes every preset with the id; saves even when none matched.
std::expected<void, IoError> delete_preset(PresetStore& store, std::string_view id);
// The trimmed name, or "name 2" … "name 99" when taken.
std::string unique_preset_name(const PresetStore& store, std::string_view name);
// A fresh id; no steps become one compress step.
BatchPreset new_preset(std::string name, std::vector<BatchStep> steps);
// A copy whose protect steps carry the password.
BatchPreset with_password(const BatchPreset& preset, const SecretString& password);
// Nanoseconds since 1970, process id and a process-wide counter, joined by "-".
std::string fresh_id();

// The file's text form. dropped: something in the text did not read.
struct ReadPresets {
  std::vector<BatchPreset> presets;
  bool dropped = false;
};
ReadPresets read_presets(std::string_view text);
std::string render_presets(std::span<const BatchPreset> presets);

// ---- running ----------------------------------------------------------------

// The most steps a preset runs.
inline constexpr std::size_t kMaxSteps = 8;
// A protect step: its password is asked for before each run.
bool has_protect_step(const BatchPreset& preset);
// The tools that write a new document from the pages, losing what they
// do not carry over (StepKind::rebuilds).
bool rebuilds_document(StepTool tool);

// The rotations a step offers.
inline constexpr std::array<std::int32_t, 3> kRotationAngles = {90, 180, 270};
// A step read from the file brought to the choices its values mean: an
// angle between quarter turns to the nearest one (45 is 90; one that comes
// to no turn at all stays as it is; -90 stays, the editor shows it as 270),
// an n-up layout to the nearest
// layout (the smaller on a tie), a page size named in any case to its own
// name. Anything else stays as it is, for the checks below to refuse.
void normalise_step(BatchStep& step);
// Whether every choice of the step holds one of the values it offers (an
// angle: a whole number of quarter turns that comes to some turn).
bool step_values_valid(const BatchStep& step);

// One to eight steps, each one's settings usable, and protect only last.
bool preset_is_runnable(const BatchPreset& preset);
// What goes between an output's stem and its extension.
std::string output_suffix(const BatchPreset& preset);
// The steps in order over the bytes; the first failing step's error ends
// the run.
Result<Bytes> run_preset(const BatchPreset& preset, std::span<const std::uint8_t> pdf);
Result<Bytes> run_step(const BatchStep& step, std::span<const std::uint8_t> pdf);

}  // namespace zv::presets
