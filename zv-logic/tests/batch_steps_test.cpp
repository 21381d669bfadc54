// The batch step editor and the watched folders without widgets: the
// entries a card shows for stored values, the edits its handlers make and
// refuse, the name saving suggests, what starting to watch a folder comes
// to, and the watched-folders page's notes and rows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zvlogic/batch/steps.h"
#include "zvlogic/batch/watch.h"
#include "zvlogic/i18n.h"
#include "zvtest/temp_dir.h"

namespace zv {
namespace {

// Expected texts are looked up through the same catalog as the tested code, so the tests do not
// depend on one language's wording. The std::string result lets a suffix be appended.
std::string tr(std::string_view key) {
  return std::string(i18n::tr(key));
}

}  // namespace
}  // namespace zv

namespace zv::batch_window {
namespace {

using presets::BatchPreset;
using presets::BatchStep;
using presets::StepTool;

// Each test starts from the tool's default step and changes just the fields it is about.
BatchStep step(StepTool tool) {
  return default_step(tool);
}

// A value that is none of the entries is shown as no entry, marked invalid,
// never as a valid choice it does not hold.
TEST(StepCards, StoredValuesShowTheirEntryOrAreMarkedInvalid) {
  // Angles are matched by their turn within 360 degrees: -90 selects the entry for 270 and 450 the
  // one for 90, while 360 comes to 0, which has no entry. Page size keys are matched exactly, so
  // "A4" is invalid although "a4" is not, and the empty key is a valid choice with entry 0.
  struct Case {
    StepTool tool;
    std::int32_t angle;
    std::uint32_t layout;
    const char* page_size;
    OptionKind kind;
    std::optional<std::size_t> selected;  // none: marked invalid
  } cases[] = {
      {StepTool::Rotate, 90, 2, "", OptionKind::Angle, 0},
      {StepTool::Rotate, 270, 2, "", OptionKind::Angle, 2},
      {StepTool::Rotate, -90, 2, "", OptionKind::Angle, 2},
      {StepTool::Rotate, 450, 2, "", OptionKind::Angle, 0},
      {StepTool::Rotate, 100, 2, "", OptionKind::Angle, std::nullopt},
      {StepTool::Rotate, 360, 2, "", OptionKind::Angle, std::nullopt},
      {StepTool::NUp, 90, 6, "", OptionKind::Layout, 2},
      {StepTool::NUp, 90, 3, "", OptionKind::Layout, std::nullopt},
      {StepTool::ScalePages, 90, 2, "a4", OptionKind::PageSize, 1},
      {StepTool::ScalePages, 90, 2, "A4", OptionKind::PageSize, std::nullopt},
      {StepTool::ScalePages, 90, 2, "tabloid", OptionKind::PageSize, 6},
      {StepTool::ScalePages, 90, 2, "b5", OptionKind::PageSize, std::nullopt},
      {StepTool::ScalePages, 90, 2, "", OptionKind::PageSize, 0},
  };
  for (const Case& c : cases) {
    // All three values are written to every step, whatever its tool. A row's unused columns hold
    // 90, 2 and an empty key, so only the column its kind names decides the outcome.
    BatchStep s = step(c.tool);
    s.rotation_angle = c.angle;
    s.n_up_layout = c.layout;
    s.page_size = c.page_size;
    const auto options = step_options(s);
    const auto it = std::find_if(options.begin(), options.end(),
                                 [&](const auto& o) { return o.kind == c.kind; });
    // Has to be an ASSERT: with the option absent, the lines below would dereference the end
    // iterator.
    ASSERT_NE(it, options.end());
    const std::string what =
        std::to_string(c.angle) + " " + std::to_string(c.layout) + " " + c.page_size;
    EXPECT_EQ(it->invalid, !c.selected.has_value()) << what;
    // The selected index is compared for valid values only; an invalid one is checked through its
    // mark alone.
    if (c.selected) {
      EXPECT_EQ(it->selected, *c.selected) << what;
    }
    // The same rule decides whether the step runs.
    EXPECT_EQ(presets::step_values_valid(s), c.selected.has_value()) << what;
  }
  // Showing a value changes nothing stored.
  BatchStep odd = step(StepTool::Rotate);
  // This angle is shown as the entry for 270, which makes it a good probe for a card that writes
  // the normalised value back.
  odd.rotation_angle = -90;
  (void)step_options(odd);
  EXPECT_EQ(odd.rotation_angle, -90);
}

// The angles read the same way round in a right-to-left sentence.
TEST(StepCards, AnglesKeepTheirSignAfterTheNumber) {
  const auto options = step_options(step(StepTool::Rotate));
  const auto it = std::find_if(options.begin(), options.end(),
                               [](const auto& o) { return o.kind == OptionKind::Angle; });
  ASSERT_NE(it, options.end());
  // The size is asserted before entries[0] is read. Three entries fit the indices used above,
  // where 90 is 0 and 270 is 2.
  ASSERT_EQ(it->entries.size(), 3u);
  // U+2068 and U+2069 are Unicode's first strong isolate and pop directional isolate. They keep
  // the number and its degree sign together as one unit, whatever the direction of the text around
  // them.
  EXPECT_EQ(it->entries[0], "\u206890°\u2069");
}

// Kinds are compared as whole lists, so the order of the widgets on a card and the number of its
// checks are fixed too. An empty list means a card without options.
TEST(StepCards, OptionsOfEachTool) {
  struct Case {
    StepTool tool;
    std::vector<OptionKind> kinds;
  } cases[] = {
      {StepTool::Compress, {}},
      {StepTool::PdfInfo, {}},
      {StepTool::PageNumbers, {}},
      {StepTool::Rotate, {OptionKind::Caption, OptionKind::Angle}},
      {StepTool::Watermark, {OptionKind::Caption, OptionKind::WatermarkText}},
      {StepTool::Protect, {OptionKind::Caption}},
      {StepTool::Sanitize, {OptionKind::Check}},
      {StepTool::RemoveAnnotations,
       {OptionKind::Check, OptionKind::Check, OptionKind::Check, OptionKind::Check,
        OptionKind::Caption}},
      {StepTool::Flatten, {OptionKind::Check, OptionKind::Check}},
      {StepTool::NUp, {OptionKind::Caption, OptionKind::Layout}},
      {StepTool::ScalePages, {OptionKind::Caption, OptionKind::PageSize, OptionKind::Check}},
  };
  for (const Case& c : cases) {
    std::vector<OptionKind> kinds;
    for (const auto& o : step_options(step(c.tool))) kinds.push_back(o.kind);
    EXPECT_EQ(kinds, c.kinds) << presets::tool_name(c.tool);
  }
  // The entries of the tool list and kStepKinds have to stay in step, because a row's index in the
  // list is turned back into a tool by tool_at.
  EXPECT_EQ(tool_entries().size(), presets::kStepKinds.size());
  EXPECT_EQ(tool_entries()[2], tr("pdfInfo.cta"));
  EXPECT_EQ(tool_at(presets::kStepKinds.size() - 1), StepTool::ScalePages);
  // An index one past the end falls back to Compress instead of reading outside the list.
  EXPECT_EQ(tool_at(presets::kStepKinds.size()), StepTool::Compress);
}

// The checks share one list and build on each other, so their order matters. Tool index 3 is
// Watermark and index 1 is Rotate.
TEST(StepEdits, WriteOnlyWhereTheyMayAndTheToolChangeResets) {
  std::vector<BatchStep> steps = {step(StepTool::Watermark)};
  steps[0].watermark_text = "  custom ";
  // Choosing the tool a step already has must not reset it, or the typed text would be lost.
  EXPECT_EQ(change_tool(steps, 0, 3), ToolChange::Same);
  EXPECT_EQ(steps[0].watermark_text, "  custom ");
  EXPECT_EQ(change_tool(steps, 5, 1), ToolChange::NoStep);
  EXPECT_EQ(change_tool(steps, 0, 1), ToolChange::Changed);
  EXPECT_EQ(steps[0].tool, StepTool::Rotate);
  // Going to Rotate and back yields the default text, not the custom one: a real change of tool
  // replaces the step's values.
  EXPECT_EQ(change_tool(steps, 0, 3), ToolChange::Changed);
  EXPECT_EQ(steps[0].watermark_text, tr("watermark.defaultText"));

  // An empty text is stored as it is, without the default being put back.
  EXPECT_TRUE(set_watermark_text(steps, 0, ""));
  EXPECT_EQ(steps[0].watermark_text, "");
  EXPECT_FALSE(set_watermark_text(steps, 1, "x"));
  // The step is a Watermark at this point, so the setters write their field whatever the tool;
  // only the step index is checked. The last argument is an entry's index: angle 2 is 270, layout
  // 3 is 9 and page size 2 is "letter".
  EXPECT_TRUE(set_angle(steps, 0, 2));
  EXPECT_EQ(steps[0].rotation_angle, 270);
  EXPECT_TRUE(set_layout(steps, 0, 3));
  EXPECT_EQ(steps[0].n_up_layout, 9u);
  EXPECT_TRUE(set_page_size(steps, 0, 2));
  EXPECT_EQ(steps[0].page_size, "letter");
  EXPECT_TRUE(set_page_size(steps, 0, 0));
  EXPECT_EQ(steps[0].page_size, "");
  EXPECT_TRUE(set_step_flag(steps, 0, StepFlag::RemoveLinks, true));
  EXPECT_TRUE(steps[0].remove_links);
  EXPECT_FALSE(set_step_flag(steps, 3, StepFlag::RemoveLinks, true));

  // One step: nothing to remove or move.
  EXPECT_FALSE(remove_step(steps, 0));
  EXPECT_FALSE(move_step(steps, 0, -1));
  EXPECT_FALSE(move_step(steps, 0, +1));
  while (steps.size() < 7) ASSERT_TRUE(add_step(steps));
  // The list holds seven steps here, and this one fills it to kMaxSteps, so the next add is
  // refused. The loop above asserts each add because a refused one would otherwise keep it running
  // forever.
  EXPECT_TRUE(add_step(steps));
  EXPECT_EQ(steps.size(), kMaxSteps);
  EXPECT_FALSE(add_step(steps));
  EXPECT_EQ(steps.back().tool, StepTool::Compress);
  // Moving by +1 swaps the Watermark at 0 with the Compress after it. The last step, index 7, has
  // nowhere further to go.
  EXPECT_TRUE(move_step(steps, 0, +1));
  EXPECT_EQ(steps[1].tool, StepTool::Watermark);
  EXPECT_FALSE(move_step(steps, 7, +1));
  // Takes out the Watermark just moved to index 1, which leaves seven Compress steps.
  EXPECT_TRUE(remove_step(steps, 1));
  EXPECT_EQ(steps.size(), 7u);
  EXPECT_EQ(steps[0].tool, StepTool::Compress);
  EXPECT_FALSE(remove_step(steps, 9));
}

// A typed name wins over the step's tool title, and without either the suggestion is empty. Making
// a name unique is a separate call: the suggestion does not look at the store.
TEST(PresetNames, Suggestion) {
  presets::PresetStore store;
  EXPECT_EQ(suggested_preset_name("Mine", {step(StepTool::Rotate)}), "Mine");
  EXPECT_EQ(suggested_preset_name("", {step(StepTool::Rotate)}), tr("tool.rotate.title"));
  EXPECT_EQ(suggested_preset_name("", {}), "");
  // Stores a preset under the very title that is suggested, so the next check has a clash to
  // resolve with " 2".
  store.presets.push_back({"1", tr("tool.rotate.title"), {step(StepTool::Rotate)}});
  EXPECT_EQ(presets::unique_preset_name(store, suggested_preset_name("", {step(StepTool::Rotate)})),
            tr("tool.rotate.title") + " 2");
  // A name of spaces alone counts as no name and gets the untitled text.
  EXPECT_EQ(presets::unique_preset_name(store, "   "), tr("preset.untitled"));
}

}  // namespace
}  // namespace zv::batch_window

namespace zv::watched {
namespace {

using presets::BatchPreset;
using presets::StepTool;

// The steps hold default values, so what a test sees depends on the chosen tools, not on odd
// settings.
BatchPreset preset(std::string id, std::string name, std::vector<StepTool> tools) {
  BatchPreset p{std::move(id), std::move(name), {}};
  for (StepTool t : tools) p.steps.push_back(batch_window::default_step(t));
  return p;
}

// "long" has nine steps, one more than kMaxSteps, which makes it a preset that exists but cannot
// run. Each other row breaks one condition, except the second, which is both watched and
// unreachable: there AlreadyWatched wins and no notice is given.
TEST(StartWatching, Verdicts) {
  const std::vector<BatchPreset> presets = {
      preset("plain", "Plain", {StepTool::Compress}), preset("lock", "Lock", {StepTool::Protect}),
      preset("long", "Long", std::vector<StepTool>(9, StepTool::Compress))};
  struct Case {
    const char* preset_id;
    bool watched, reachable;
    StartVerdict verdict;
    std::string notice;
  } cases[] = {
      {"plain", false, true, StartVerdict::Watch, ""},
      {"plain", true, false, StartVerdict::AlreadyWatched, ""},
      {"gone", false, true, StartVerdict::PresetMissing, tr("watch.presetMissing")},
      {"lock", false, true, StartVerdict::NeedsPassword,
       i18n::fill_placeholders(i18n::tr("watch.needsPassword"), {i18n::isolate("Lock")})},
      // The batch tab refuses it, so the folder does too.
      {"long", false, true, StartVerdict::NotRunnable,
       i18n::fill_placeholders(i18n::tr("watch.presetNotRunnable"), {i18n::isolate("Long")})},
      {"plain", false, false, StartVerdict::Unreachable,
       i18n::fill_placeholders(i18n::tr("watch.permissionLost"), {i18n::isolate("/w/a&b")})},
  };
  for (const Case& c : cases) {
    const folders::WatchedFolder f{"id", "/w/a&b", c.preset_id, true, "Processed"};
    const StartDecision d = start_decision(f, presets, c.watched, c.reachable);
    EXPECT_EQ(d.verdict, c.verdict) << c.preset_id;
    EXPECT_EQ(d.notice, c.notice);
    // The decision carries a preset only when watching may begin, so callers have to look at the
    // verdict before they use it.
    EXPECT_EQ(d.preset.has_value(), c.verdict == StartVerdict::Watch);
  }
  testing::TempDir dir;
  EXPECT_TRUE(is_reachable_folder(dir.path()));
  // The path lies inside a folder that does exist, so only its own absence can make the answer
  // false.
  EXPECT_FALSE(is_reachable_folder(dir.path() / "missing"));
}

// A preset with NUp brings the lossy note but stays usable, while one with Protect brings the
// password note and is left out of the usable ones. With both, the lossy note comes first.
TEST(WatchedPage, NotesRowsAndChoices) {
  const BatchPreset plain = preset("a", "Plain", {StepTool::Compress});
  const BatchPreset lossy = preset("b", "Sheets", {StepTool::NUp});
  const BatchPreset lock = preset("c", "Lock", {StepTool::Protect});
  struct Case {
    std::vector<BatchPreset> presets;
    std::vector<std::string> notes;
    std::size_t usable;
  } cases[] = {
      {{}, {tr("watch.needsPreset")}, 0},
      {{plain}, {}, 1},
      {{plain, lossy}, {tr("watch.lossyNote")}, 2},
      {{lock}, {tr("watch.needsPasswordNote")}, 0},
      {{lossy, lock}, {tr("watch.lossyNote"), tr("watch.needsPasswordNote")}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_notes(c.presets), c.notes);
    EXPECT_EQ(usable_presets(c.presets).size(), c.usable);
  }
  EXPECT_EQ(preset_choice_label(plain), "Plain");
  EXPECT_EQ(preset_choice_label(lossy),
            i18n::fill_placeholders(i18n::tr("preset.lossyLabel"), {"Sheets"}));
  // The folder names preset "b", so the subtitle finds "Sheets" in the first list and has to fall
  // back to the short missing text when only "a" is there.
  const folders::WatchedFolder f{"1", "/", "b", true, "Processed"};
  const std::vector<BatchPreset> some = {plain, lossy};
  EXPECT_EQ(row_subtitle(f, some),
            i18n::fill_placeholders(i18n::tr("watch.rowSubtitle"), {"Sheets", "Processed"}));
  EXPECT_EQ(row_subtitle(f, std::vector<BatchPreset>{plain}),
            i18n::fill_placeholders(i18n::tr("watch.rowSubtitle"),
                                    {tr("watch.presetMissingShort"), "Processed"}));
  // The root path has no last component, so the label's placeholder is filled with an empty text.
  EXPECT_EQ(toggle_label(f), i18n::fill_placeholders(i18n::tr("watch.toggle"), {""}));
}

// The third result failed as well, but "/" has no file name to show, so the list of failed names
// holds just "b.pdf".
TEST(WatchedRun, ReportCountsWrittenFilesAndNamesTheFailed) {
  const std::vector<batch_window::BatchFileResult> results = {
      {"/w/a.pdf", std::filesystem::path("/w/Processed/a.pdf"), std::nullopt},
      {"/w/b.pdf", std::nullopt, "bad"},
      {"/", std::nullopt, "no name"},
  };
  const RunReport r = run_report(results, "/w");
  EXPECT_EQ(r.written, 1u);
  EXPECT_EQ(r.failed_names, std::vector<std::string>{"b.pdf"});
  // The number of written files, 1, picks the plural form and also fills the first placeholder;
  // failed files do not count.
  EXPECT_EQ(r.notice, i18n::fill_placeholders(i18n::tr_plural("watch.processed", 1),
                                              {1, i18n::isolate("/w")}));
}

}  // namespace
}  // namespace zv::watched
