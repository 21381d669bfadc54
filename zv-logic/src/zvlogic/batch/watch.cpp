/*
 * Decides whether a watched folder can start being monitored and words the notices, labels and
 * notes shown around that decision. Folders point to their preset by id, so the start decision and
 * the row subtitle each search the given presets again on every call. Nothing here keeps state or
 * monitors anything: callers pass in what they know, such as whether the folder is reachable, and
 * act on the returned verdicts and texts.
 */
#include "zvlogic/batch/watch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "zvcore/utf8.h"
#include "zvlogic/i18n.h"
#include "zvlogic/window_rules.h"

namespace zv::watched {
namespace {

using presets::BatchPreset;

// Paths are byte strings that need not be valid UTF-8, so they go through a decode and encode
// before entering a notice. The result may differ from the real path, so use it for display and
// not to open anything.
std::string lossy(std::string_view s) {
  return utf8::encode(utf8::decode(s));
}

}  // namespace

// A failed stat, as for a missing path or a dangling link, gives false just as a plain file does;
// st is read only once stat has succeeded.
bool is_reachable_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The order of the tests decides which verdict wins. A running watch comes first, so it stays
// silent even if its preset has since been deleted. Reachability comes last: an unreachable folder
// whose preset is gone gets PresetMissing, which pauses it, and not Unreachable, which keeps it
// enabled.
StartDecision start_decision(const folders::WatchedFolder& folder,
                             std::span<const BatchPreset> presets, bool already_watched,
                             bool reachable) {
  StartDecision d;
  if (already_watched) {
    d.verdict = StartVerdict::AlreadyWatched;
    return d;
  }
  const auto found = std::find_if(presets.begin(), presets.end(),
                                  [&](const auto& p) { return p.id == folder.preset_id; });
  if (found == presets.end()) {
    d.verdict = StartVerdict::PresetMissing;
    d.notice = std::string(i18n::tr("watch.presetMissing"));
    return d;
  }
  if (presets::has_protect_step(*found)) {
    d.verdict = StartVerdict::NeedsPassword;
    d.notice =
        i18n::fill_placeholders(i18n::tr("watch.needsPassword"), {i18n::isolate(found->name)});
    return d;
  }
  if (!presets::preset_is_runnable(*found)) {
    d.verdict = StartVerdict::NotRunnable;
    d.notice =
        i18n::fill_placeholders(i18n::tr("watch.presetNotRunnable"), {i18n::isolate(found->name)});
    return d;
  }
  if (!reachable) {
    d.verdict = StartVerdict::Unreachable;
    d.notice = permission_lost_notice(folder.path);
    return d;
  }
  d.verdict = StartVerdict::Watch;
  // Copied, so the decision stays usable after the caller's preset list changes.
  d.preset = *found;
  return d;
}

std::string permission_lost_notice(const std::filesystem::path& path) {
  return i18n::fill_placeholders(i18n::tr("watch.permissionLost"),
                                 {i18n::isolate(lossy(path.native()))});
}

// A result without an output counts as failed, and one whose display name is empty is left out of
// failed_names. The written count and the names can therefore add up to less than the number of
// results.
RunReport run_report(std::span<const batch_window::BatchFileResult> results,
                     const std::filesystem::path& folder) {
  RunReport r;
  for (const auto& res : results) {
    if (res.output) {
      ++r.written;
      continue;
    }
    std::string name = window_rules::display_name_of(res.input);
    if (!name.empty()) r.failed_names.push_back(std::move(name));
  }
  // Built after the loop because the plural form depends on the final count; a run that wrote
  // nothing still gets a notice, with 0.
  r.notice = i18n::fill_placeholders(i18n::tr_plural("watch.processed", r.written),
                                     {r.written, i18n::isolate(lossy(folder.native()))});
  return r;
}

std::string file_failed_notice(std::string_view name, std::string_view reason) {
  return i18n::fill_placeholders(i18n::tr("watch.fileFailed"),
                                 {i18n::isolate(name), std::string(reason)});
}

bool rebuilds_document(const BatchPreset& preset) {
  return std::any_of(preset.steps.begin(), preset.steps.end(),
                     [](const auto& s) { return presets::rebuilds_document(s.tool); });
}

// Applies the same test that makes start_decision answer NeedsPassword. Presets that are not
// runnable stay in the list and are refused only at the start.
std::vector<BatchPreset> usable_presets(std::span<const BatchPreset> presets) {
  std::vector<BatchPreset> out;
  for (const auto& p : presets)
    if (!presets::has_protect_step(p)) out.push_back(p);
  return out;
}

// Expects the full preset list: given the output of usable_presets, the password note could not
// appear. One preset that both rebuilds the document and has a protect step yields both notes.
std::vector<std::string> page_notes(std::span<const BatchPreset> presets) {
  std::vector<std::string> notes;
  if (presets.empty()) {
    notes.emplace_back(i18n::tr("watch.needsPreset"));
    return notes;
  }
  if (std::any_of(presets.begin(), presets.end(),
                  [](const auto& p) { return rebuilds_document(p); }))
    notes.emplace_back(i18n::tr("watch.lossyNote"));
  if (std::any_of(presets.begin(), presets.end(),
                  [](const auto& p) { return presets::has_protect_step(p); }))
    notes.emplace_back(i18n::tr("watch.needsPasswordNote"));
  return notes;
}

std::string preset_choice_label(const BatchPreset& preset) {
  if (!rebuilds_document(preset)) return preset.name;
  return i18n::fill_placeholders(i18n::tr("preset.lossyLabel"), {preset.name});
}

std::string row_subtitle(const folders::WatchedFolder& folder,
                         std::span<const BatchPreset> presets) {
  const auto found = std::find_if(presets.begin(), presets.end(),
                                  [&](const auto& p) { return p.id == folder.preset_id; });
  const std::string name =
      found != presets.end() ? found->name : std::string(i18n::tr("watch.presetMissingShort"));
  return i18n::fill_placeholders(i18n::tr("watch.rowSubtitle"), {name, folder.output_subfolder});
}

std::string toggle_label(const folders::WatchedFolder& folder) {
  return i18n::fill_placeholders(i18n::tr("watch.toggle"),
                                 {window_rules::display_name_of(folder.path)});
}

}  // namespace zv::watched
