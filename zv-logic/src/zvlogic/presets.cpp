/*
 * Stores batch presets as JSON and runs them over a PDF as a chain of steps. Reading passes from
 * json_list to read_preset and read_step, which keep defaults for absent fields, refuse wrong
 * types and normalise values; render_presets writes the same keys back. Edits change the
 * PresetStore in memory first, then save_presets rewrites the whole file. run_preset neither calls
 * preset_is_runnable nor supplies a password, so that check and with_password belong before it.
 * The id counter is the only state held outside the arguments.
 */
#include "zvlogic/presets.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <nlohmann/json.hpp>

#include "zvcore/pdfium/document.h"
#include "zvlogic/json_list.h"
#include "zvlogic/json_reader.h"
#include "zvlogic/text.h"
#include "zvlogic/tools/annotations.h"
#include "zvlogic/tools/attachments.h"
#include "zvlogic/tools/compress.h"
#include "zvlogic/tools/page_tools.h"
#include "zvlogic/tools/protection.h"
#include "zvlogic/tools/stamps.h"
#include "zvlogic/tools/strip_metadata.h"
#include "zvlogic/view/tools/choices.h"

namespace zv::presets {
namespace {

using json_reader::Value;

// The stored keys of a step, in the order of the file and of the array form.
constexpr std::string_view kStepKeys[] = {
    "tool",        "rotationAngle", "watermarkText", "keepAttachments", "removeComments",
    "removeMarks", "removeStamps",  "removeLinks",   "flattenForms",    "flattenAnnotations",
    "nUpLayout",   "pageSize",      "stretch",
};
// The order is part of the format: read_preset takes its fields by these positions, and a record
// in array form is matched by them too.
constexpr std::string_view kPresetKeys[] = {"id", "name", "steps"};

std::optional<StepTool> read_tool(const Value& v) {
  if (v.kind == Value::Kind::String) return tool_from_name(v.string);
  // The externally tagged form of a unit value: {"rotate": null}.
  if (v.kind == Value::Kind::Object && v.members.size() == 1 &&
      v.members[0].value.kind == Value::Kind::Null) {
    return tool_from_name(v.members[0].key);
  }
  return std::nullopt;
}

// Reads a present field into out; false when it has the wrong type.
template <class T, class Read>
bool read_field(const Value* field, T& out, Read read) {
  // An absent field keeps the default already in out. A field present as null is not absent: the
  // typed reads refuse it, and the record fails.
  if (!field) return true;
  auto value = read(*field);
  if (!value) return false;
  out = std::move(*value);
  return true;
}

std::optional<BatchStep> read_step(const Value& v) {
  const auto fields = json_list::record_fields(v, kStepKeys);
  // The tool is the one field a step must have.
  if (!fields || !(*fields)[0]) return std::nullopt;
  const auto& f = *fields;
  BatchStep step;
  const auto tool = read_tool(*f[0]);
  if (!tool) return std::nullopt;
  step.tool = *tool;
  using namespace json_list;
  // The indexes follow kStepKeys, so inserting a key there shifts every line below it. The chain
  // stops at the first field of a wrong type.
  const bool ok = read_field(f[1], step.rotation_angle, as_i32) &&
                  read_field(f[2], step.watermark_text, as_string) &&
                  read_field(f[3], step.keep_attachments, as_bool) &&
                  read_field(f[4], step.remove_comments, as_bool) &&
                  read_field(f[5], step.remove_marks, as_bool) &&
                  read_field(f[6], step.remove_stamps, as_bool) &&
                  read_field(f[7], step.remove_links, as_bool) &&
                  read_field(f[8], step.flatten_forms, as_bool) &&
                  read_field(f[9], step.flatten_annotations, as_bool) &&
                  read_field(f[10], step.n_up_layout, as_u32) &&
                  read_field(f[11], step.page_size, as_string) &&
                  read_field(f[12], step.stretch, as_bool);
  if (!ok) return std::nullopt;
  // What the editor shows is what runs.
  normalise_step(step);
  return step;
}

std::optional<BatchPreset> read_preset(const Value& v) {
  const auto fields = json_list::record_fields(v, kPresetKeys);
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  // Steps are required and must be an array; id and name may be absent.
  if (!f[2] || f[2]->kind != Value::Kind::Array) return std::nullopt;
  BatchPreset preset;
  if (!read_field(f[0], preset.id, json_list::as_string)) return std::nullopt;
  // Reading the same text twice gives such a preset two different ids; the id becomes lasting once
  // the store is saved.
  if (!f[0]) preset.id = fresh_id();
  if (!read_field(f[1], preset.name, json_list::as_string)) return std::nullopt;
  for (const Value& element : f[2]->elements) {
    auto step = read_step(element);
    // One unreadable step drops the whole preset, since running the remaining steps would produce
    // a different document. The loss is reported as dropped, which makes save_presets keep the old
    // file.
    if (!step) return std::nullopt;
    preset.steps.push_back(std::move(*step));
  }
  // A preset without steps has nothing to run.
  if (preset.steps.empty()) return std::nullopt;
  return preset;
}

// Every key is written, defaults included, and ordered_json keeps them in this order. The password
// is not among them, so it does not reach the file.
nlohmann::ordered_json step_json(const BatchStep& s) {
  nlohmann::ordered_json j;
  j["tool"] = tool_name(s.tool);
  j["rotationAngle"] = s.rotation_angle;
  j["watermarkText"] = s.watermark_text;
  j["keepAttachments"] = s.keep_attachments;
  j["removeComments"] = s.remove_comments;
  j["removeMarks"] = s.remove_marks;
  j["removeStamps"] = s.remove_stamps;
  j["removeLinks"] = s.remove_links;
  j["flattenForms"] = s.flatten_forms;
  j["flattenAnnotations"] = s.flatten_annotations;
  j["nUpLayout"] = s.n_up_layout;
  j["pageSize"] = s.page_size;
  j["stretch"] = s.stretch;
  return j;
}

// Unsigned decimal of a 128-bit value.
__extension__ typedef unsigned __int128 u128;
// std::to_string has no 128-bit overload. Digits come out lowest first and go in at the front: 105
// grows as "5", "05", "105". The do loop makes zero give "0" and not an empty string.
std::string decimal(u128 v) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return out;
}

// Atomic, so that calls from several threads each draw a different number.
std::atomic<std::uint64_t> id_counter{0};

// An unchanged outcome carries no bytes, so the input is copied to give the next step something to
// own. Failed has to be the only other alternative: std::get throws for anything else.
Result<Bytes> bytes_of(tools::ToolOutcome outcome, std::span<const std::uint8_t> input) {
  if (auto* changed = std::get_if<tools::Changed>(&outcome)) return std::move(changed->bytes);
  if (std::holds_alternative<tools::Unchanged>(outcome)) return Bytes(input.begin(), input.end());
  return fail(std::move(std::get<tools::Failed>(outcome).error));
}

}  // namespace

std::string_view tool_name(StepTool tool) {
  return step_kind(tool).name;
}

// The match is exact, letter case included.
std::optional<StepTool> tool_from_name(std::string_view name) {
  for (const StepKind& kind : kStepKinds) {
    if (kind.name == name) return kind.tool;
  }
  return std::nullopt;
}

ReadPresets read_presets(std::string_view text) {
  auto read = json_list::read_records<BatchPreset>(text, read_preset);
  return {std::move(read.records), read.dropped};
}

std::string render_presets(std::span<const BatchPreset> presets) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const BatchPreset& p : presets) {
    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    for (const BatchStep& s : p.steps) steps.push_back(step_json(s));
    nlohmann::ordered_json j;
    j["id"] = p.id;
    j["name"] = p.name;
    j["steps"] = std::move(steps);
    list.push_back(std::move(j));
  }
  // Bytes that are not valid UTF-8 are written as the replacement character; the default handler
  // would throw and the save would be lost. Other non-ASCII text is written as it is, without
  // escapes.
  return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

PresetStore load_presets(const std::optional<std::filesystem::path>& path) {
  PresetStore store;
  store.path = path;
  if (!path) return store;
  auto bytes = json_list::read_file(*path);
  // An absent file and an unreadable one both give an empty store, and the error is not passed on.
  // The path is kept, and a later save reads the file again and refuses to replace it if that
  // still fails.
  if (!bytes || !*bytes) return store;
  // The dropped flag is not needed here, because save_presets judges the old file afresh.
  store.presets = read_presets(**bytes).presets;
  return store;
}

std::expected<void, IoError> save_presets(const PresetStore& store) {
  // A store without a path lives in memory only, and saving it counts as success.
  if (!store.path) return {};
  // The test runs on the bytes on disk at the time of saving, not on those load_presets saw, so
  // entries damaged since then also lead to a kept copy.
  return json_list::save(*store.path, render_presets(store.presets),
                         [](std::string_view old) { return read_presets(old).dropped; });
}

std::expected<void, IoError> upsert_preset(PresetStore& store, BatchPreset preset) {
  // A known id is replaced in place and keeps its position in the list; a new one goes to the end.
  // When the save fails the store still holds the change, so memory and file differ until a save
  // succeeds.
  auto same = std::ranges::find(store.presets, preset.id, &BatchPreset::id);
  if (same != store.presets.end()) {
    *same = std::move(preset);
  } else {
    store.presets.push_back(std::move(preset));
  }
  return save_presets(store);
}

std::expected<void, IoError> delete_preset(PresetStore& store, std::string_view id) {
  // An unknown id removes nothing, yet the file is still rewritten.
  std::erase_if(store.presets, [&](const BatchPreset& p) { return p.id == id; });
  return save_presets(store);
}

std::string unique_preset_name(const PresetStore& store, std::string_view name) {
  std::string base = text::trim_white_space(name);
  if (base.empty()) base = std::string(i18n::tr("preset.untitled"));
  auto taken = [&](const std::string& candidate) {
    return std::ranges::any_of(store.presets,
                               [&](const BatchPreset& p) { return p.name == candidate; });
  };
  if (!taken(base)) return base;
  // With "Scan" and "Scan 2" taken, "Scan" gives "Scan 3".
  for (int n = 2; n <= 99; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
  // When the base and its numbers 2 to 99 are all taken, the plain base comes back. Names may
  // therefore repeat; upsert_preset and delete_preset go by id.
  return base;
}

BatchPreset new_preset(std::string name, std::vector<BatchStep> steps) {
  // A preset needs at least one step: read_preset would drop an empty one from the file.
  if (steps.empty()) steps.emplace_back();
  return BatchPreset{fresh_id(), std::move(name), std::move(steps)};
}

BatchPreset with_password(const BatchPreset& preset, const SecretString& password) {
  // Works on a copy, so the password does not enter the preset held in the store.
  BatchPreset copy = preset;
  for (BatchStep& step : copy.steps) {
    if (step.tool == StepTool::Protect) step.password = password;
  }
  return copy;
}

// Joins time, process id and counter with dashes. The process id separates two processes reading
// the same time, and the counter separates calls within one process even when the clock stands
// still or is set back.
std::string fresh_id() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  u128 nanoseconds = 0;
  // A time before 1970 would turn into a huge unsigned number, so it counts as 0.
  if (now.tv_sec >= 0) {
    nanoseconds = static_cast<u128>(now.tv_sec) * 1'000'000'000u + static_cast<u128>(now.tv_nsec);
  }
  const std::uint64_t count = id_counter.fetch_add(1);
  return decimal(nanoseconds) + "-" + std::to_string(::getpid()) + "-" + std::to_string(count);
}

// ---- running ------------------------------------------------------------------

bool has_protect_step(const BatchPreset& preset) {
  return std::any_of(preset.steps.begin(), preset.steps.end(),
                     [](const BatchStep& s) { return s.tool == StepTool::Protect; });
}

bool rebuilds_document(StepTool tool) {
  return step_kind(tool).rebuilds;
}

namespace {

// Folds only A to Z; other bytes must match exactly. The sizes are compared first, since
// std::equal reads as many characters of b as a has.
bool ascii_iequal(std::string_view a, std::string_view b) {
  auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return low(x) == low(y); });
}

}  // namespace

void normalise_step(BatchStep& step) {
  // A whole number of quarter turns is kept as written (-90 shows as 270).
  if (step.rotation_angle % 90 != 0) {
    // The remainder of a negative number is negative, so 360 is added to bring the turn into 0 to
    // 359. Then it is rounded to the nearest quarter: 100 gives 145 / 90 = 1, thus 90, and -100
    // becomes 260, then 305 / 90 = 3, thus 270.
    const std::int64_t turn = ((static_cast<std::int64_t>(step.rotation_angle) % 360) + 360) % 360;
    const std::int64_t quarter = ((turn + 45) / 90) % 4;
    // An angle that rounds to no turn, such as 30 or 350, stays as written, and step_values_valid
    // then refuses it.
    if (quarter != 0) step.rotation_angle = static_cast<std::int32_t>(quarter * 90);
  }

  std::uint32_t nearest = tools_panel::kNUpChoices.front();
  // Subtracts the smaller from the larger, as an unsigned difference would wrap below zero.
  auto distance = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
  for (std::uint32_t choice : tools_panel::kNUpChoices) {
    // On a tie the choice listed first wins.
    if (distance(choice, step.n_up_layout) < distance(nearest, step.n_up_layout)) nearest = choice;
  }
  step.n_up_layout = nearest;

  // Corrects only the letter case. An unknown size is left as it is for step_values_valid to
  // refuse.
  for (std::string_view id : tools_panel::kScaleTargetIds) {
    if (ascii_iequal(id, step.page_size)) step.page_size = std::string(id);
  }
}

bool step_values_valid(const BatchStep& step) {
  switch (step.tool) {
    case StepTool::Rotate:
      // Whole quarter turns, some turn at all: -90 is 270.
      return step.rotation_angle % 90 == 0 && step.rotation_angle % 360 != 0;
    case StepTool::NUp:
      // Steps read from a file have passed normalise_step; a step built elsewhere may still hold
      // another number.
      return std::ranges::find(tools_panel::kNUpChoices, step.n_up_layout) !=
             tools_panel::kNUpChoices.end();
    case StepTool::ScalePages:
      // An empty size is valid: run_step then leaves the target at its default.
      return step.page_size.empty() ||
             std::ranges::find(tools_panel::kScaleTargetIds, step.page_size) !=
                 tools_panel::kScaleTargetIds.end();
    default:
      return true;
  }
}

bool preset_is_runnable(const BatchPreset& preset) {
  const auto& steps = preset.steps;
  if (steps.empty() || steps.size() > kMaxSteps) return false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const BatchStep& s = steps[i];
    if (!step_values_valid(s)) return false;
    switch (s.tool) {
      case StepTool::Watermark:
        // Trimmed for this test only; run_step passes the text on as written.
        if (text::trim_white_space(s.watermark_text).empty()) return false;
        break;
      case StepTool::RemoveAnnotations:
        // With all four kinds switched off the step would have nothing to remove.
        if (!s.remove_comments && !s.remove_marks && !s.remove_stamps && !s.remove_links) {
          return false;
        }
        break;
      case StepTool::Flatten:
        if (!s.flatten_forms && !s.flatten_annotations) return false;
        break;
      // Demanding the last place also rules out a second Protect step.
      case StepTool::Protect:
        // Encryption must come last: no later step could read the file.
        if (i + 1 != steps.size()) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

std::string output_suffix(const BatchPreset& preset) {
  if (preset.steps.empty()) return {};
  // A single step takes its tool's own suffix, and the preset's name plays no part.
  if (preset.steps.size() == 1) {
    return std::string(i18n::tr(step_kind(preset.steps[0].tool).suffix_key));
  }
  const std::string slug = text::slug(preset.name);
  // A name can leave nothing usable for a slug; the general suffix stands in for it.
  if (slug.empty()) return std::string(i18n::tr("suffix.processed"));
  return "-" + slug;
}

// Settings that a step does not carry are fixed in these calls, so changing one here changes it
// for stored presets too.
Result<Bytes> run_step(const BatchStep& step, std::span<const std::uint8_t> pdf) {
  switch (step.tool) {
    case StepTool::Compress:
      return bytes_of(tools::compress(pdf, tools::CompressOptimize{}), pdf);
    case StepTool::Rotate:
      return bytes_of(tools::rotate(pdf, step.rotation_angle, {}), pdf);
    case StepTool::PdfInfo:
      return bytes_of(tools::strip_metadata(pdf, {{0, 1, 2, 3, 4, 5, 6}, true, false}), pdf);
    case StepTool::Watermark:
      return bytes_of(tools::watermark(pdf, {step.watermark_text, false, 45, 48, 0.3f}, {}), pdf);
    case StepTool::PageNumbers:
      return bytes_of(tools::page_numbers(pdf, {"{page}", 4, 11}, {}), pdf);
    case StepTool::Protect:
      // Stored steps come without a password, so this fails unless with_password has filled it in.
      if (step.password.empty()) {
        return fail(CoreError::invalid_argument(std::string(i18n::tr("batch.missingPassword"))));
      }
      return bytes_of(tools::protect(pdf, {step.password, {}}), pdf);
    case StepTool::NUp: {
      auto pages = pdfium::page_count(pdf);
      if (!pages) return fail(std::move(pages.error()));
      // A negative count would become a huge unsigned one, so it is raised to 0 first.
      const auto count = static_cast<std::uint32_t>(std::max(*pages, 0));
      const tools::NUpSettings settings{step.n_up_layout, 24, 12, false, true};
      return bytes_of(tools::n_up(pdf, settings, count), pdf);
    }
    case StepTool::ScalePages: {
      tools::ScalePagesSettings settings;
      if (!step.page_size.empty()) settings.target = step.page_size;
      settings.stretch = step.stretch;
      return bytes_of(tools::scale_pages(pdf, settings), pdf);
    }
    case StepTool::Sanitize:
      return bytes_of(tools::sanitize(pdf, step.keep_attachments), pdf);
    case StepTool::RemoveAnnotations:
      return bytes_of(tools::remove_annotations(pdf, {step.remove_comments, step.remove_marks,
                                                      step.remove_stamps, step.remove_links}),
                      pdf);
    case StepTool::Flatten:
      // flatten returns more than the outcome; the rest is not used here.
      return bytes_of(tools::flatten(pdf, step.flatten_forms, step.flatten_annotations).outcome,
                      pdf);
  }
  return fail(CoreError::invalid_argument("herramienta desconocida"));
}

Result<Bytes> run_preset(const BatchPreset& preset, std::span<const std::uint8_t> pdf) {
  // pdf is only a view of the caller's bytes, so the chain starts from a copy; a preset without
  // steps returns that copy.
  Bytes current(pdf.begin(), pdf.end());
  for (const BatchStep& step : preset.steps) {
    auto out = run_step(step, current);
    // The first failing step ends the run, and the output of the steps before it is discarded.
    if (!out) return fail(std::move(out.error()));
    current = std::move(*out);
  }
  return current;
}

}  // namespace zv::presets
