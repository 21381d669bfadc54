/*
 * Checks how presets are read from JSON, written back and kept in a file. Reading goes element by
 * element: what does not read is skipped and sets a dropped flag, while a syntax error refuses the
 * whole text. Stored values are then brought to valid choices, and rendering leaves passwords out.
 * The store tests follow load, change and save on disk, above all the rule that a file which did
 * not load in full is kept as a backup before a save replaces it. Tests that change the language,
 * process limits or user run in a child process, so the rest of the run is not affected.
 */
#include "zvlogic/presets.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zvlogic/folders.h"
#include "zvlogic/i18n.h"
#include "zvlogic/json_list.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv::presets {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Keeps the order of the list, so comparisons made with it check the order as well.
std::vector<std::string> names_of(const std::vector<BatchPreset>& presets) {
  std::vector<std::string> names;
  for (const auto& p : presets) names.push_back(p.name);
  return names;
}

// A small valid preset, placed beside broken elements to show that they do not take their
// neighbours with them.
const std::string kGood = R"({"id": "g", "name": "good", "steps": [{"tool": "compress"}]})";

// Each kind reads back from its stored name, no two share one, and its
// editor entry and output suffix have texts.
TEST(StepKinds, NamesReadBackAndTitlesHaveTexts) {
  const i18n::Catalog en = i18n::parse_catalog(*i18n::catalog_text("en"));
  std::set<std::string_view> names;
  for (const StepKind& kind : kStepKinds) {
    // insert reports false in its second member when the name is already in the set.
    EXPECT_TRUE(names.insert(kind.name).second) << kind.name;
    EXPECT_EQ(tool_from_name(kind.name), kind.tool) << kind.name;
    EXPECT_TRUE(en.get(kind.title_key)) << kind.title_key;
    EXPECT_TRUE(en.get(kind.suffix_key)) << kind.suffix_key;
  }
  // Names are matched by exact case, so a capital letter is enough to make one unknown.
  EXPECT_EQ(tool_from_name("Compress"), std::nullopt);
  EXPECT_EQ(tool_from_name(""), std::nullopt);
}

TEST(PresetsReading, KeepsWhatReadsAndSkipsTheRest) {
  // The names expected in order, and whether the reader must report that something was lost. An
  // empty or blank text is simply no presets and loses nothing.
  struct Case {
    std::string text;
    std::vector<std::string> names;
    bool dropped;
  };
  // The list's own bracket adds one level, so these two make 128 and 129 levels once placed inside
  // it.
  const std::string nested_127 = std::string(127, '[') + std::string(127, ']');
  const std::string nested_128 = std::string(128, '[') + std::string(128, ']');
  const Case cases[] = {
      {"", {}, false},
      {" \n", {}, false},
      {"[]", {}, false},
      {"{}", {}, true},
      {"[", {}, true},
      {"[] x", {}, true},
      {"[]  \n", {}, false},
      {"\"text\"", {}, true},
      // Good presets around a number, one without steps, one whose second
      // step has an unknown tool, and one with no steps at all.
      {"[" + kGood +
           R"(, 5, {"name": "nosteps"}, {"name": "bad", "steps": [{"tool": "rotate"},
           {"tool": "nope"}]}, {"name": "empty", "steps": []},
           {"id": "h", "name": "second", "steps": [["rotate", 180]]}])",
       {"good", "second"},
       true},
      // Array form: id, name, steps; shorter takes defaults, longer fails.
      {R"([["i", "arr", [["compress"]]], ["i"], ["i", "n", [], 4], [null, "n", []]])",
       {"arr"},
       true},
      // Nesting: 128 levels in all read (the element then fails as a
      // preset); 129 refuse the whole file.
      {"[" + kGood + "," + nested_127 + "]", {"good"}, true},
      {"[" + kGood + "," + nested_128 + "]", {}, true},
      // A byte order mark from an editor is let through.
      {"\xEF\xBB\xBF[" + kGood + "]", {"good"}, false},
      // Invalid UTF-8 in a text is a syntax error.
      {"[" + kGood + ", \"\xff\"]", {}, true},
      // A key present twice fails its element, also an unknown one.
      {R"([{"name": "a", "name": "b", "steps": [{"tool": "compress"}]}])", {}, true},
      {R"([{"x": 1, "x": 2, "name": "a", "steps": [{"tool": "compress"}]}])", {}, true},
      {R"([{"name": "a", "steps": [{"tool": "compress", "stretch": true, "stretch": true}]}])",
       {},
       true},
      {R"([{"name": 5, "steps": [{"tool": "compress"}]}])", {}, true},
      {R"([{"id": null, "name": "a", "steps": [{"tool": "compress"}]}])", {}, true},
      // A number no double holds costs its own element only, wherever it
      // stands in it (an unknown key too); as text it is just text.
      {"[" + kGood +
           R"(, {"name": "big", "steps": [{"tool": "rotate", "rotationAngle": 1e999}]},
           {"name": "x\"1e999", "y": -1e999, "steps": [{"tool": "compress"}]},
           [1)" +
           std::string(400, '0') +
           R"(], {"id": "h", "name": "second", "steps": [["rotate", 180]]}])",
       {"good", "second"},
       true},
      {R"([{"name": "1e999", "steps": [{"tool": "compress"}]}, 1E+999, )" + kGood + "]",
       {"1e999", "good"},
       true},
      {"[1e999, ", {}, true},
      {"1e999", {}, true},
  };
  for (const auto& c : cases) {
    // A refused text and a skipped element both set dropped; only the names that remain tell them
    // apart.
    const ReadPresets read = read_presets(c.text);
    // Some texts run to hundreds of characters, so only the first 80 label a failure.
    EXPECT_EQ(names_of(read.presets), c.names) << c.text.substr(0, 80);
    EXPECT_EQ(read.dropped, c.dropped) << c.text.substr(0, 80);
  }
}

TEST(PresetsReading, StepFieldsTypesAndForms) {
  struct Case {
    std::string step;
    bool reads;
  };
  // A tool is a string or an object with that one key set to null. Integers must be written
  // without fraction or exponent, so 90.0 and 1e2 fail, and must fit their type: the angle is
  // signed 32-bit, the layout unsigned, so 4294967295 reads and 4294967296 does not. A wrong type
  // fails even where a default exists, null included, but an unknown key is let through. The array
  // form holds at most 13 values; a fourteenth fails the step.
  const Case cases[] = {
      {R"({"tool": "rotate"})", true},
      {R"({"tool": {"rotate": null}})", true},
      {R"({"tool": {"rotate": 1}})", false},
      {R"({"tool": {}})", false},
      {R"({"tool": {"rotate": null, "compress": null}})", false},
      {R"({"tool": "Rotate"})", false},
      {R"({"tool": 1})", false},
      {R"({"rotationAngle": 90})", false},
      {R"({"tool": "rotate", "rotationAngle": 90.0})", false},
      {R"({"tool": "rotate", "rotationAngle": 1e2})", false},
      {R"({"tool": "rotate", "rotationAngle": -2147483648})", true},
      {R"({"tool": "rotate", "rotationAngle": 2147483648})", false},
      {R"({"tool": "rotate", "rotationAngle": 100000000000000000000000})", false},
      {R"({"tool": "n-up", "nUpLayout": 4294967295})", true},
      {R"({"tool": "n-up", "nUpLayout": 4294967296})", false},
      {R"({"tool": "n-up", "nUpLayout": -1})", false},
      {R"({"tool": "n-up", "nUpLayout": null})", false},
      {R"({"tool": "sanitize", "keepAttachments": "yes"})", false},
      {R"({"tool": "watermark", "watermarkText": 5})", false},
      {R"({"tool": "protect", "password": "secret", "other": [1, {"a": 2}]})", true},
      {R"([])", false},
      {R"(["watermark", 90, "HOLA"])", true},
      {R"(["compress", 90, "", true, true, true, false, false, true, true, 2, "", false])", true},
      {R"(["compress", 90, "", true, true, true, false, false, true, true, 2, "", false, 1])",
       false},
      {R"("compress")", false},
  };
  for (const auto& c : cases) {
    const std::string text = R"([{"name": "p", "steps": [)" + c.step + "]}]";
    // A step that does not read takes its whole preset with it, so the count is 1 or 0.
    EXPECT_EQ(read_presets(text).presets.size(), c.reads ? 1u : 0u) << c.step;
  }

  // One preset with a step in each accepted form, to see the values and not only that they read.
  const auto read = read_presets(
      R"([{"name": "p", "steps": [{"tool": {"rotate": null}}, ["watermark", 90, "HOLA"],
          {"tool": "protect", "password": "secret"}]}])");
  ASSERT_EQ(read.presets.size(), 1u);
  const auto& steps = read.presets[0].steps;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].tool, StepTool::Rotate);
  // The step names no angle, so this is the default.
  EXPECT_EQ(steps[0].rotation_angle, 90);
  EXPECT_EQ(steps[1].tool, StepTool::Watermark);
  EXPECT_EQ(steps[1].watermark_text, "HOLA");
  // The array stops after its third value; this field and the ones below come from the defaults.
  EXPECT_TRUE(steps[1].keep_attachments);
  EXPECT_EQ(steps[1].n_up_layout, 2u);
  EXPECT_FALSE(steps[1].remove_stamps);
  // Defaults: the translated watermark text, English here.
  EXPECT_EQ(steps[0].watermark_text, "CONFIDENTIAL");
  // A password found in the file is passed over without an error and not taken in.
  EXPECT_TRUE(steps[2].password.empty());
}

// Values read from the file are brought to the choices they mean, or left
// for the editor to mark and the run to refuse: what the editor shows is
// what runs.
TEST(PresetsReading, StoredValuesComeToTheChoicesTheyMean) {
  // What the step must hold after reading, then whether its preset may run. Fields the step does
  // not mention show their defaults: angle 90, layout 2 and an empty page size.
  struct Case {
    std::string step;
    std::int32_t angle;
    std::uint32_t layout;
    std::string page_size;
    bool runnable;
  };
  // An angle that is already a multiple of 90 stays as written, even -90 or 450. Others go to the
  // nearest quarter turn after whole turns are taken off: -300 is 60 and becomes 90, 135 becomes
  // 180, and -2147483648 is 232 and becomes 270. If the nearest is no turn at all, the value stays
  // and the preset is refused: 30 is nearest to 0, and -400 is 320, nearest to 360.
  const Case cases[] = {
      {R"({"tool": "rotate", "rotationAngle": -90})", -90, 2, "", true},
      {R"({"tool": "rotate", "rotationAngle": 450})", 450, 2, "", true},
      {R"({"tool": "rotate", "rotationAngle": -300})", 90, 2, "", true},
      {R"({"tool": "rotate", "rotationAngle": -400})", -400, 2, "", false},
      {R"({"tool": "rotate", "rotationAngle": 45})", 90, 2, "", true},
      {R"({"tool": "rotate", "rotationAngle": 135})", 180, 2, "", true},
      {R"({"tool": "rotate", "rotationAngle": -2147483648})", 270, 2, "", true},
      {R"({"tool": "rotate", "rotationAngle": 30})", 30, 2, "", false},
      {R"({"tool": "rotate", "rotationAngle": 0})", 0, 2, "", false},
      {R"({"tool": "rotate", "rotationAngle": 720})", 720, 2, "", false},
      {R"({"tool": "n-up", "nUpLayout": 3})", 90, 2, "", true},
      {R"({"tool": "n-up", "nUpLayout": 5})", 90, 4, "", true},
      {R"({"tool": "n-up", "nUpLayout": 8})", 90, 9, "", true},
      {R"({"tool": "n-up", "nUpLayout": 0})", 90, 2, "", true},
      {R"({"tool": "n-up", "nUpLayout": 4294967295})", 90, 9, "", true},
      {R"({"tool": "scale-pages", "pageSize": "A4"})", 90, 2, "a4", true},
      {R"({"tool": "scale-pages", "pageSize": "TabLoid"})", 90, 2, "tabloid", true},
      {R"({"tool": "scale-pages", "pageSize": "b5"})", 90, 2, "b5", false},
      {R"({"tool": "scale-pages", "pageSize": " a4"})", 90, 2, " a4", false},
      {R"({"tool": "scale-pages"})", 90, 2, "", true},
  };
  for (const auto& c : cases) {
    const auto read = read_presets(R"([{"name": "p", "steps": [)" + c.step + "]}]");
    ASSERT_EQ(read.presets.size(), 1u) << c.step;
    const BatchStep& s = read.presets[0].steps[0];
    EXPECT_EQ(s.rotation_angle, c.angle) << c.step;
    // Any layout becomes one that can run: 3 goes down to 2, 8 goes up to 9, and values past
    // either end go to 2 or 9.
    EXPECT_EQ(s.n_up_layout, c.layout) << c.step;
    // A known size is put in lower case. An unknown one stays as written, and spaces are not
    // trimmed, so " a4" is not a known size.
    EXPECT_EQ(s.page_size, c.page_size) << c.step;
    EXPECT_EQ(preset_is_runnable(read.presets[0]), c.runnable) << c.step;
  }
}

// Damaged copies of both golden files (bytes changed, dropped, doubled, cut
// short; huge numbers and deep nesting spliced in) read as fewer records,
// never worse; the sanitizer build checks the memory side.
TEST(ListReading, DamagedFilesNeverCrash) {
  const fs::path golden = fs::path(ZV_SOURCE_DIR) / "zv-logic/tests/golden";
  const std::string sources[] = {read_text(golden / "presets.json"),
                                 read_text(golden / "watched.json")};
  const std::string splices[] = {"1e999",    "-99999999999999999999999", "90.5", "null",
                                 "\"\xc3\"", std::string(200, '['),      "{}",   "\"tool\": 1,"};
  // The seed is fixed and the standard defines the generator's sequence, so a failing round comes
  // back in the next run.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text = sources[round % 2];
    const int edits = 1 + static_cast<int>(random() % 4);
    // An edit can leave nothing behind. The loop then stops, since a position in an empty text
    // would mean a division by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 5) {
        case 0:
          text[at] = static_cast<char>(random());
          break;
        case 1:
          // The count may run past the end; erase stops there by itself, and so does substr in the
          // case below.
          text.erase(at, 1 + random() % 8);
          break;
        case 2:
          text.insert(at, text.substr(at, random() % 40));
          break;
        case 3:
          text.resize(at);
          break;
        default:
          // The spliced pieces are numbers out of range or with a fraction, a broken UTF-8
          // sequence, nesting past the limit and a key that may then be there twice.
          text.insert(at, splices[random() % std::size(splices)]);
          break;
      }
    }
    // Both readers get each damaged text, so they also meet the other list's format.
    const auto presets = read_presets(text);
    const auto watched = folders::read_watched(text);
    // The text is printed whole on failure, as it is the one thing needed to repeat the case by
    // itself.
    EXPECT_LE(presets.presets.size() + watched.folders.size(), 2u) << text;
  }
}

TEST(PresetsReading, MissingIdIsFreshAtEachLoadAndMissingNameEmpty) {
  const std::string text = R"([{"steps": [{"tool": "compress"}]}])";
  // The same text is read twice; only the made-up id may differ. An id from one load therefore
  // cannot be used to find the preset in another unless the file holds it.
  const auto first = read_presets(text).presets;
  const auto second = read_presets(text).presets;
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].name, "");
  EXPECT_FALSE(first[0].id.empty());
  EXPECT_NE(first[0].id, second[0].id);
}

TEST(PresetsReading, DefaultsComeFromTheLanguageAtLoad) {
  // In this style the child starts the test program anew and runs only this test, so the language
  // is set before anything else has asked for a text. The parent stays in English, which other
  // tests here expect.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        i18n::init_language("de");
        const auto p = read_presets(R"([{"steps": [{"tool": "watermark"}]}])").presets;
        std::exit(p.size() == 1 && p[0].steps[0].watermark_text == "VERTRAULICH" &&
                          new_preset("x", {}).steps[0].watermark_text == "VERTRAULICH"
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// An id is a time in nanoseconds, the process id and a counter, joined by hyphens. Two ids made in
// the same nanosecond still differ by the counter.
TEST(FreshId, ThreeNumbersAndACounter) {
  const std::string a = fresh_id();
  const std::string b = fresh_id();
  EXPECT_NE(a, b);
  for (const std::string& id : {a, b}) {
    // The position of the first hyphen is also the number of digits before it.
    const auto first = id.find('-');
    const auto second = id.find('-', first + 1);
    ASSERT_NE(second, std::string::npos) << id;
    // A third hyphen would mean a fourth part or a negative number.
    EXPECT_EQ(id.find('-', second + 1), std::string::npos) << id;
    EXPECT_EQ(id.substr(first + 1, second - first - 1), std::to_string(::getpid()));
    EXPECT_GT(first, 18u) << id;  // nanoseconds since 1970 have 19 digits now
  }
  const auto counter = [](const std::string& id) {
    return std::stoull(id.substr(id.rfind('-') + 1));
  };
  // Holds only while nothing else asks for an id between the two calls above.
  EXPECT_EQ(counter(b), counter(a) + 1);
}

// Chosen to be hard to store: a negative angle, quotes, a backslash, a tab and letters outside
// ASCII, plus a password that must never reach the file. The id is fixed because the golden file
// contains it.
BatchPreset sample_preset() {
  BatchStep rotate;
  rotate.tool = StepTool::Rotate;
  rotate.rotation_angle = -90;
  BatchStep mark;
  mark.tool = StepTool::Watermark;
  mark.watermark_text = "Año \"2024\" \\ ñ\ttab";
  BatchStep protect;
  protect.tool = StepTool::Protect;
  protect.password = "hunter2";
  return BatchPreset{"1-2-3", "Informe · mensual", {rotate, mark, protect}};
}

TEST(PresetsWriting, GoldenLayout) {
  // A step left at its defaults, so the golden file also pins what those look like when written.
  const BatchPreset one{"a", "Uno", {BatchStep{}}};
  const std::vector<BatchPreset> presets = {one, sample_preset()};
  const std::string golden =
      read_text(fs::path(ZV_SOURCE_DIR) / "zv-logic/tests/golden/presets.json");
  EXPECT_EQ(render_presets(presets), golden);
  EXPECT_EQ(render_presets({}), "[]");
  // Reading the golden file gives the presets back, without the password.
  const auto back = read_presets(golden);
  EXPECT_FALSE(back.dropped);
  ASSERT_EQ(back.presets.size(), 2u);
  EXPECT_EQ(back.presets[1].steps[1].watermark_text, "Año \"2024\" \\ ñ\ttab");
  EXPECT_EQ(back.presets[1].steps[0].rotation_angle, -90);
  EXPECT_TRUE(back.presets[1].steps[2].password.empty());
  // Rendering what was read gives the same bytes, so loading and saving an untouched list does not
  // alter it.
  EXPECT_EQ(render_presets(back.presets), golden);
}

TEST(PresetsStore, SaveLoadUpsertDelete) {
  TempDir dir;
  // Neither folder exists yet, so the first save has to create both.
  const fs::path file = dir.path() / "config" / "zorvia" / "presets.json";
  PresetStore store = load_presets(file);
  // A missing file is an empty list and not an error, and the store keeps the path for later
  // saves.
  EXPECT_TRUE(store.presets.empty());
  EXPECT_EQ(store.path, file);
  ASSERT_TRUE(save_presets(store));
  EXPECT_EQ(read_text(file), "[]");

  BatchPreset a = new_preset("A", {});
  // A preset made without steps gets a compress step, since one with no steps could not run.
  ASSERT_EQ(a.steps.size(), 1u);
  EXPECT_EQ(a.steps[0].tool, StepTool::Compress);
  BatchPreset b = sample_preset();
  ASSERT_TRUE(upsert_preset(store, a));
  ASSERT_TRUE(upsert_preset(store, b));
  // The sample carries this password in memory; only the written file must be free of it.
  EXPECT_EQ(read_text(file).find("hunter2"), std::string::npos);
  a.name = "A renamed";
  // The id is already in the store, so the entry is replaced where it stands. The new name is
  // therefore still first in the list below.
  ASSERT_TRUE(upsert_preset(store, a));
  EXPECT_EQ(names_of(load_presets(file).presets),
            (std::vector<std::string>{"A renamed", "Informe · mensual"}));

  // Deleting an id that matches nothing still writes the list.
  write_text(file, "[]");
  // The file was just emptied behind the store's back. Two presets in it afterwards prove that the
  // list in memory was written, although nothing was deleted.
  ASSERT_TRUE(delete_preset(store, "no such id"));
  EXPECT_EQ(load_presets(file).presets.size(), 2u);
  // Now two entries share one id, and the delete must remove both.
  store.presets.push_back(a);
  ASSERT_TRUE(delete_preset(store, a.id));
  EXPECT_EQ(names_of(load_presets(file).presets), std::vector<std::string>{"Informe · mensual"});

  // Without a configuration folder nothing is read or written.
  PresetStore nowhere = load_presets(std::nullopt);
  EXPECT_FALSE(nowhere.path);
  // Reported as success although there is nowhere to write, so callers need no special case for a
  // missing folder.
  EXPECT_TRUE(upsert_preset(nowhere, a));
}

TEST(PresetsStore, UniqueNames) {
  PresetStore store;
  auto named = [](std::string n) { return BatchPreset{fresh_id(), std::move(n), {BatchStep{}}}; };
  store.presets = {named("Informe"), named("Informe 2")};
  // The name is trimmed first. "Informe" and "Informe 2" are taken, so the count goes on to 3.
  EXPECT_EQ(unique_preset_name(store, "  Informe \t"), "Informe 3");
  // Names are compared by exact case, so this one is free.
  EXPECT_EQ(unique_preset_name(store, "informe"), "informe");
  // A blank name is replaced by a default one, which then gets numbers like any other, as the next
  // check shows.
  EXPECT_EQ(unique_preset_name(store, "   "), "Preset");
  store.presets.push_back(named("Preset"));
  EXPECT_EQ(unique_preset_name(store, ""), "Preset 2");
  PresetStore full;
  full.presets.push_back(named("X"));
  // Takes "X" and "X 2" to "X 99". The search then ends and returns the plain name, so a duplicate
  // is possible; presets are told apart by id, not by name.
  for (int n = 2; n <= 99; ++n) full.presets.push_back(named("X " + std::to_string(n)));
  EXPECT_EQ(unique_preset_name(full, "X"), "X");
}

TEST(PresetsStore, WithPasswordFillsOnlyProtectSteps) {
  const BatchPreset filled = with_password(sample_preset(), "pw");
  EXPECT_TRUE(filled.steps[0].password.empty());
  // Step 2 is the protect step, and its earlier password is replaced. The rotate step checked
  // above gets none.
  EXPECT_EQ(filled.steps[2].password, SecretString("pw"));
}

// A file whose presets did not all load is kept beside the new one before
// the first save replaces it; later saves keep nothing more.
TEST(PresetsStore, SavingAfterALossyLoadKeepsTheOldFile) {
  TempDir dir;
  const fs::path file = dir.path() / "presets.json";
  // The tool of the second preset is unknown, so it is dropped at load and would be lost if the
  // file were simply overwritten.
  const std::string old = "[" + kGood + R"(, {"name": "future", "steps": [{"tool": "ocr"}]}])";
  write_text(file, old);
  PresetStore store = load_presets(file);
  ASSERT_EQ(store.presets.size(), 1u);

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(save_presets(store));
  // Read back before the checks, because nothing else reaches the real stderr while the capture is
  // on.
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_text(dir.path() / "presets.json.bak"), old);
  // rfind from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(said.rfind("zorvia: ", 0), 0u) << said;
  EXPECT_NE(said.find("presets.json.bak"), std::string::npos) << said;
  // The whole notice is a single line.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  EXPECT_EQ(read_text(file), render_presets(store.presets));

  // The file now holds only what the store wrote and reads in full, so there is nothing to keep.
  ASSERT_TRUE(save_presets(store));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"presets.json", "presets.json.bak"}));

  // A damaged file too; a taken backup name gets a number.
  write_text(file, "[{\"name\": ");
  // The store was not loaded again after the file was damaged, so the save has to look at the file
  // itself and cannot rely on what the load found.
  ASSERT_TRUE(save_presets(store));
  // The number goes before the last extension, and the first backup stays as it was.
  EXPECT_EQ(read_text(dir.path() / "presets.json (2).bak"), "[{\"name\": ");
}

// The copy fails here for want of space (the file size limit stands in for
// a full disk), though the new list itself would fit.
TEST(PresetsStoreDeathTest, ABackupThatCannotBeMadeStopsTheSave) {
  TempDir dir;
  const fs::path file = dir.path() / "presets.json";
  // An opened object that never closes makes the text invalid. The blanks bring it to 100002
  // bytes, far above the child's limit of 8192, while a list with one preset stays below it.
  const std::string damaged = "[" + std::string(100000, ' ') + "{";
  write_text(file, damaged);
  // SIGXFSZ is ignored so that writing past the limit returns an error and does not kill the
  // child. The limit concerns writing only, so the load still reads the large file.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 8192;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        PresetStore store = load_presets(file);
        store.presets.push_back(sample_preset());
        const auto saved = save_presets(store);
        std::exit(!saved && saved.error().code == std::errc::file_too_large ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_text(file), damaged);
  // Not even the started part of a backup may remain.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"presets.json"});
}

// Root reads anything, so the child drops to an unprivileged user first.
TEST(PresetsStoreDeathTest, AFileThatCannotBeReadIsNeverReplaced) {
  TempDir dir;
  const fs::path file = dir.path() / "presets.json";
  write_text(file, "[" + kGood + "]");
  ::chmod(file.c_str(), 0);
  ::chmod(dir.path().c_str(), 0777);
  // The folder is open to everyone, so the child could replace the file by a rename. The refusal
  // has to come from the save noticing that it cannot read what it would replace. Exit code 2
  // means that the rights could not be dropped, 3 that the file was read after all.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::exit(2);
        PresetStore store = load_presets(file);
        if (!store.presets.empty()) std::exit(3);
        store.presets.push_back(sample_preset());
        const auto saved = save_presets(store);
        std::exit(!saved && saved.error().code == std::errc::permission_denied ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::chmod(file.c_str(), 0644);
  // The mode was put back just before, as without it an owner other than root could not read the
  // file here.
  EXPECT_EQ(read_text(file), "[" + kGood + "]");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"presets.json"});
}

// A FIFO, a device and a folder under the list's name: loading reads
// nothing and never waits, saving leaves them as they are. The child's alarm
// only keeps a blocking read from hanging the run.
TEST(PresetsStoreDeathTest, OnlyRegularFilesAreRead) {
  TempDir dir;
  const fs::path file = dir.path() / "presets.json";
  // Three things that are not regular files: a FIFO without a writer, where opening to read would
  // wait; a link to a device that never ends; and a folder.
  const std::function<void()> makers[] = {
      [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
      [&] { fs::create_symlink("/dev/zero", file); },
      [&] { fs::create_directory(file); },
  };
  for (const auto& make : makers) {
    make();
    // symlink_status does not follow links, so for the second case this is the link itself and not
    // the device behind it.
    const auto type = fs::symlink_status(file).type();
    // The child succeeds only if the save fails, because a save that went through would have
    // replaced the special file.
    EXPECT_EXIT(
        {
          ::alarm(60);
          PresetStore store = load_presets(file);
          if (!store.presets.empty()) std::exit(3);
          store.presets.push_back(sample_preset());
          std::exit(save_presets(store) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(fs::symlink_status(file).type(), type);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"presets.json"});
    // Frees the name for the next maker. For the link this removes the link and not its target.
    fs::remove(file);
  }
}

// Past the size cap a file is damaged: it reads as no presets, and saving
// keeps it beside the new one under a second name rather than a copy.
TEST(PresetsStore, AFileTooLargeIsDamaged) {
  TempDir dir;
  const fs::path file = dir.path() / "presets.json";
  std::string text = "[" + kGood + "]";
  // Blanks after the list are allowed, so the file can be filled up to exactly the cap and must
  // still load: the cap itself is within the limit.
  text.resize(json_list::kMaxFileBytes, ' ');
  write_text(file, text);
  EXPECT_EQ(load_presets(file).presets.size(), 1u);

  // Appends one blank, which puts the file a single byte over the cap with its content otherwise
  // unchanged.
  write_text(file, " ", true);
  PresetStore store = load_presets(file);
  EXPECT_TRUE(store.presets.empty());
  store.presets.push_back(sample_preset());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(save_presets(store));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("presets.json.bak"), std::string::npos) << said;
  const fs::path kept = dir.path() / "presets.json.bak";
  // The size shows that the old file was kept whole, including the byte that made it too large.
  EXPECT_EQ(fs::file_size(kept), json_list::kMaxFileBytes + 1);
  // For a moment the old file has two names. Once the new list takes over the first, only the
  // backup name is left, hence one link.
  EXPECT_EQ(fs::hard_link_count(kept), 1u);
  // The name now leads to the new list, which holds just the preset added after the load.
  EXPECT_EQ(load_presets(file).presets.size(), 1u);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"presets.json", "presets.json.bak"}));
}

}  // namespace
}  // namespace zv::presets
