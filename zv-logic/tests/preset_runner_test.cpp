// The preset runner: which presets may run, the suffix of their outputs, and
// real runs over small PDFs checked with independent tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zvlogic/presets.h"
#include "zvlogic/tools/compress.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::presets {
namespace {

// Fields other than the tool keep their defaults, and several tests lean on them: a plain
// watermark step is runnable because its default text is not blank.
BatchStep step(StepTool tool) {
  BatchStep s;
  s.tool = tool;
  return s;
}

// The angle is taken as given, so tests can also build steps that must be refused.
BatchStep rotate_by(std::int32_t angle) {
  BatchStep s = step(StepTool::Rotate);
  s.rotation_angle = angle;
  return s;
}

// The id is new at each call, so two presets built from the same steps still differ in it.
BatchPreset preset(std::vector<BatchStep> steps, std::string name = "p") {
  return BatchPreset{fresh_id(), std::move(name), std::move(steps)};
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(PresetRunnable, Rules) {
  BatchStep blank_mark = step(StepTool::Watermark);
  // U+3000 is the ideographic space, so blank here means more than ASCII white space.
  blank_mark.watermark_text = " \t\u3000";
  BatchStep no_groups = step(StepTool::RemoveAnnotations);
  // Switching these two off is enough to leave no group chosen, because links and stamps are not
  // removed by default.
  no_groups.remove_comments = no_groups.remove_marks = false;
  BatchStep one_group = no_groups;
  // Starts from the step without groups, so links are the only difference between the refused case
  // and the accepted one.
  one_group.remove_links = true;
  BatchStep no_flatten = step(StepTool::Flatten);
  no_flatten.flatten_forms = no_flatten.flatten_annotations = false;
  BatchStep forms_only = no_flatten;
  forms_only.flatten_forms = true;
  const BatchStep compress = step(StepTool::Compress);
  const BatchStep protect = step(StepTool::Protect);

  struct Case {
    std::string name;
    std::vector<BatchStep> steps;
    bool runnable;
  };
  // Eight steps are the most allowed. An angle counts by what is left after whole turns: -90 is
  // 270 and 450 is 90, both fine, while 360 and -720 come to 0 and would turn nothing. 45 and 100
  // are not quarter turns. A protect step may stand alone or last, but nothing may follow it.
  const Case cases[] = {
      {"none", {}, false},
      {"eight", std::vector<BatchStep>(8, compress), true},
      {"nine", std::vector<BatchStep>(9, compress), false},
      {"90", {rotate_by(90)}, true},
      {"180", {rotate_by(180)}, true},
      {"270", {rotate_by(270)}, true},
      {"-90", {rotate_by(-90)}, true},
      {"450", {rotate_by(450)}, true},
      {"0", {rotate_by(0)}, false},
      {"360", {rotate_by(360)}, false},
      {"-360", {rotate_by(-360)}, false},
      {"-720", {rotate_by(-720)}, false},
      {"100", {rotate_by(100)}, false},
      {"45", {rotate_by(45)}, false},
      {"blank watermark", {blank_mark}, false},
      {"watermark", {step(StepTool::Watermark)}, true},
      {"no annotation group", {no_groups}, false},
      {"one annotation group", {one_group}, true},
      {"nothing to flatten", {no_flatten}, false},
      {"forms to flatten", {forms_only}, true},
      {"protect alone", {protect}, true},
      {"protect last", {compress, protect}, true},
      {"protect first", {protect, compress}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preset_is_runnable(preset(c.steps)), c.runnable) << c.name;
  }
}

// The suffix goes between the input's name and its extension, so a preset name has to be cut down
// to plain characters before it can serve.
TEST(PresetSuffix, OneStepNamesTheToolMoreNameThePreset) {
  const std::pair<StepTool, std::string> single[] = {
      {StepTool::Compress, "-compressed"},  {StepTool::Rotate, "-rotated"},
      {StepTool::PdfInfo, "-no-metadata"},  {StepTool::Watermark, "-watermarked"},
      {StepTool::PageNumbers, "-numbered"}, {StepTool::Protect, "-protected"},
      {StepTool::Sanitize, "-sanitized"},   {StepTool::RemoveAnnotations, "-no-annotations"},
      {StepTool::Flatten, "-flattened"},    {StepTool::NUp, "-n-up"},
      {StepTool::ScalePages, "-resized"},
  };
  for (const auto& [tool, suffix] : single) {
    // The name "ignored" must not show up in the suffix of a one-step preset.
    EXPECT_EQ(output_suffix(preset({step(tool)}, "ignored")), suffix) << tool_name(tool);
  }
  const std::vector<BatchStep> two = {step(StepTool::Compress), rotate_by(90)};
  // With two steps the name is used: lower case, accents taken off, spaces turned into hyphens and
  // the final "!" dropped.
  EXPECT_EQ(output_suffix(preset(two, "Informe Año 2024!")), "-informe-ano-2024");
  // Nothing of this name survives the same treatment, so a fixed word takes its place.
  EXPECT_EQ(output_suffix(preset(two, "¡¿ ?!")), "-processed");
  // Without steps there is no suffix, although the preset has the name "p".
  EXPECT_EQ(output_suffix(preset({})), "");
}

TEST(PresetRun, StepsChainAndEachShowsToAnIndependentTool) {
  ::setenv("QUILLET_PDFIUM_PATH", ZV_TEST_PDFIUM_PATH, 1);
  const Bytes input = testing::simple_pdf(3);
  BatchStep mark = step(StepTool::Watermark);
  mark.watermark_text = "BORRADOR";
  BatchStep n_up = step(StepTool::NUp);
  // The n-up step comes last in the chain, so it lays out pages already marked, turned and
  // numbered.
  n_up.n_up_layout = 2;
  const auto out =
      run_preset(preset({mark, rotate_by(90), step(StepTool::PageNumbers), n_up}), input);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(testing::qpdf_check(*out).status, 0) << testing::qpdf_check(*out).output;
  // Three pages two to a sheet: two sheets.
  EXPECT_EQ(testing::pdfinfo_pages(*out), 2);
  // In content order the diagonal line's letters come one after another
  // (each on a line of its own).
  std::string text;
  // Dropping spaces and line ends joins the letters again, so the word can be searched for in one
  // piece.
  for (char c : testing::pdftotext(*out, "-raw").output) {
    if (c != ' ' && c != '\n') text.push_back(c);
  }
  EXPECT_TRUE(contains(text, "BORRADOR")) << text;

  // A run of its own, because the chained output has only two sheets and no page 3 to ask about.
  const auto turned = run_preset(preset({rotate_by(90)}), input);
  ASSERT_TRUE(turned);
  const std::string info = testing::pdfinfo(*turned, "-f 3 -l 3").output;
  // The blanks follow pdfinfo's column layout and are part of the match.
  EXPECT_TRUE(contains(info, "Page    3 rot:   90")) << info;
}

TEST(PresetRun, CleaningSteps) {
  // Defaults: attachments kept, comments and marks removed, forms and
  // annotations flattened; links stay throughout.
  const BatchPreset p = preset(
      {step(StepTool::Sanitize), step(StepTool::RemoveAnnotations), step(StepTool::Flatten)});
  const auto out = run_preset(p, testing::interactive_pdf());
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(testing::qpdf_check(*out).status, 0);
  // The Annots value must still hold an indirect reference, which is written with a closing R.
  EXPECT_TRUE(contains(testing::page_key(*out, 1, "Annots"), " R")) << "the link stays";
  EXPECT_EQ(testing::pdfinfo_pages(*out), 4);
}

TEST(PresetRun, AFinalProtectStepEncrypts) {
  // The password is put in just before the run, as a preset does not carry one.
  const BatchPreset p =
      with_password(preset({step(StepTool::PdfInfo), step(StepTool::Protect)}), "clave");
  // The title is there so that the metadata step has something to remove.
  const auto out = run_preset(p, testing::PdfBuilder().pages(1).info("Title", "Secreto").build());
  ASSERT_TRUE(out) << out.error().message;
  const std::string path = testing::write_temp(*out);
  const std::string shown =
      testing::run_command("qpdf --show-encryption --password=clave '" + path + "' 2>&1").output;
  // AESv3 is the name qpdf prints for AES with a 256-bit key.
  EXPECT_TRUE(contains(shown, "AESv3")) << shown;
  EXPECT_EQ(testing::qpdf_check(*out, "clave").status, 0);
  // The password is given, so encryption cannot be the reason the title is not shown.
  EXPECT_FALSE(
      contains(testing::run_command("pdfinfo -upw clave '" + path + "'").output, "Secreto"));
}

TEST(PresetRun, TheFirstFailingStepEndsTheRun) {
  const Bytes input = testing::simple_pdf(1);
  // The second step fails; the third would fail differently.
  const auto out =
      run_preset(preset({rotate_by(90), step(StepTool::Protect), rotate_by(45)}), input);
  // Both later steps would fail, so the message tells which one ended the run: the missing
  // password comes from step two, a bad angle would come from step three.
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(),
            CoreError::invalid_argument("The encryption password is missing. It is asked for when "
                                        "the batch starts and is not saved with the preset."));
  // With the order turned round the angle fails first, and the missing password is never reached.
  const auto angle = run_preset(preset({rotate_by(45), step(StepTool::Protect)}), input);
  ASSERT_FALSE(angle);
  EXPECT_EQ(angle.error(), CoreError::invalid_argument("ángulo no válido"));
  // The page count of an n-up step comes from the renderer; its error ends
  // the step.
  ::setenv("QUILLET_PDFIUM_PATH", ZV_TEST_PDFIUM_PATH, 1);
  // run_step applies a single step directly, without a preset around it.
  const auto broken = run_step(step(StepTool::NUp), testing::to_bytes("not a pdf"));
  EXPECT_FALSE(broken);
}

TEST(PresetRun, AnUnchangedStepPassesItsInputOn) {
  const Bytes input = testing::simple_pdf(2);
  // Compressing once up front gives bytes that the compress step can no longer shrink. std::get
  // throws if this first pass did not change the file, so the test cannot go on with a wrong
  // input.
  const auto optimal = tools::compress(input, tools::CompressOptimize{});
  const Bytes small = std::get<tools::Changed>(optimal).bytes;
  const auto out = run_preset(preset({step(StepTool::Compress)}), small);
  ASSERT_TRUE(out);
  // Equal bytes, not just an equal size: the step hands on its input and does not write the
  // document anew.
  EXPECT_EQ(*out, small);
  // No page size is set, and the default leaves pages as they are.
  BatchStep same_size = step(StepTool::ScalePages);
  const auto scaled = run_step(same_size, small);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(*scaled, small);
  // A preset without steps is not runnable by the rules above, yet run_preset accepts it and
  // returns the input.
  EXPECT_EQ(run_preset(preset({}), input), input);
}

}  // namespace
}  // namespace zv::presets
