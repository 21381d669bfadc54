// Preset runs over files on disk: output names, the guarded reading of
// inputs (FIFOs, devices, text files), never-overwriting writes, the output
// folder of a watched folder, and the batch window's file list, run
// bookkeeping and what its widgets show.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zvlogic/batch/file_job.h"
#include "zvlogic/batch/run.h"
#include "zvlogic/i18n.h"
#include "zvlogic/tools/output.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv::batch_window {
namespace {

namespace fs = std::filesystem;
using presets::BatchPreset;
using presets::BatchStep;
using presets::StepTool;
using testing::TempDir;

// Fields other than the tool keep their defaults, so a test states just the options it cares
// about, as the flatten step with both flags off does further down.
BatchStep step(StepTool tool) {
  BatchStep s;
  s.tool = tool;
  return s;
}

// One rotate step is enough here: these tests are about files and folders, so the preset just has
// to turn a readable PDF into another PDF.
BatchPreset rotate_preset() {
  return BatchPreset{"id", "turn", {step(StepTool::Rotate)}};
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete before the caller opens it. Binary mode keeps the PDF bytes from being translated.
void write_file(const fs::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Copies the catalog text into a string, so it can sit in the case tables and be compared with the
// strings the code returns.
std::string tr(std::string_view key) {
  return std::string(i18n::tr(key));
}

// The suffix goes before the last dot of the file name: "archive.tar.pdf" gives
// "archive.tar-compressed.pdf". The extension keeps its case, a missing or empty one becomes
// "pdf", and the dot that opens ".hidden" belongs to the stem. Folders in the input path are
// dropped.
TEST(BatchOutputName, StemSuffixAndExtension) {
  struct Case {
    const char* input;
    const char* name;
  } cases[] = {
      {"/in/report.pdf", "report-compressed.pdf"},
      {"/in/Scan.PDF", "Scan-compressed.PDF"},
      {"/in/archive.tar.pdf", "archive.tar-compressed.pdf"},
      {"/in/notes", "notes-compressed.pdf"},
      {"/in/notes.", "notes-compressed.pdf"},
      {"/in/.hidden", ".hidden-compressed.pdf"},
      {"/in/x.PDF", "x-compressed.PDF"},
      {"rel/dir/a.b.c", "a.b-compressed.c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output_file_name(c.input, "-compressed"), c.name) << c.input;
  }
}

// Puts one input of each kind in a real folder and runs the same preset over them in table order.
// That order matters: "good.pdf" comes twice so that the second run meets the output of the first
// and has to pick another name.
TEST(BatchFileJob, ReadsOnlyRegularFilesAndNeverOverwrites) {
  TempDir dir;
  const fs::path in = dir.path() / "in";
  const fs::path out = dir.path() / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  write_file(in / "good.pdf", testing::simple_pdf(2));
  write_file(in / "notes.pdf", testing::to_bytes("just some text, not a PDF\n"));
  // Nobody writes to this pipe, so a plain blocking open for reading would wait forever and hang
  // the test instead of failing it.
  ASSERT_EQ(::mkfifo((in / "pipe.pdf").c_str(), 0600), 0);
  // Reading /dev/zero never reaches an end. Going through a symlink also shows that the target
  // decides what the input is, not the link or its ".pdf" name.
  fs::create_symlink("/dev/zero", in / "zero.pdf");
  fs::create_directories(in / "folder.pdf");

  // The catalog's sentences; the system's own words only where it gave them.
  const std::string invalid = "This isn’t a regular file (it may be a device or a pipe).";
  // The system's own words are wrapped in the Unicode isolate marks U+2068 and U+2069, which are
  // invisible but count in the comparison.
  const std::string not_found =
      "The file or folder doesn’t exist (it may have been moved or deleted).\nSystem message: "
      "\u2068No such file or directory\u2069";
  struct Case {
    const char* name;
    std::string error;  // empty: written
  } cases[] = {
      {"good.pdf", ""},
      {"good.pdf", ""},
      {"notes.pdf", tr("engine.error.parse")},
      {"pipe.pdf", invalid},
      {"zero.pdf", invalid},
      {"folder.pdf", "This is a folder, not a file."},
      {"missing.pdf", not_found},
  };
  const BatchPreset preset = rotate_preset();
  std::vector<fs::path> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchFileResult r = run_preset_on_file(in / c.name, preset, "-rotated", out);
    EXPECT_EQ(r.input, in / c.name);
    // Exactly one of the two is set: a result with both an output and an error, or with neither,
    // fails here.
    EXPECT_NE(r.output.has_value(), r.error.has_value());
    if (c.error.empty()) {
      // ASSERT leaves the test at once, because the next line dereferences the output.
      ASSERT_TRUE(r.output) << r.error.value_or("");
      written.push_back(*r.output);
    } else {
      EXPECT_EQ(r.error.value_or(""), c.error);
    }
  }
  // Checked with ASSERT before the two elements are indexed. The first name is the plain one and
  // the second gets " (2)", so the earlier file stays in place.
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], out / "good-rotated.pdf");
  EXPECT_EQ(written[1], out / "good-rotated (2).pdf");
  // An outside tool confirms that the outputs are well-formed PDFs, the numbered one included. The
  // single quotes keep the space and parentheses of "good-rotated (2).pdf" away from the shell.
  for (const auto& w : written) {
    const auto check = testing::run_command("qpdf --check '" + w.string() + "' 2>&1");
    EXPECT_EQ(check.status, 0) << check.output;
  }
  // A missing output folder fails the file with the catalog's sentence.
  const BatchFileResult missing = run_preset_on_file(in / "good.pdf", preset, "-r", out / "gone");
  EXPECT_EQ(missing.error.value_or(""), not_found);
}

// Each shape sets up a different state of the "Processed" subfolder before the job runs. Outputs
// are accepted when it is missing or a real folder, and refused when it is a link, a file, or
// would need its parent created.
TEST(WatchedOutputFolder, OnlyARealSubfolderEverReceivesOutputs) {
  enum Shape { Missing, Folder, LinkToWatched, File, WatchedMissing };
  struct Case {
    const char* what;
    Shape shape;
    bool written;
  } cases[] = {
      {"made when missing", Missing, true},
      {"used when there", Folder, true},
      {"a link back into the watched folder", LinkToWatched, false},
      {"a file", File, false},
      {"no parents made", WatchedMissing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The source lies beside the watched folder, not in it, so whatever is found in the watched
    // folder later was put there by the setup or by the job.
    const fs::path source = dir.path() / "source.pdf";
    write_file(source, testing::simple_pdf(1));
    const fs::path watched = dir.path() / "watched";
    if (c.shape != WatchedMissing) fs::create_directories(watched);
    const fs::path sub = watched / "Processed";
    if (c.shape == Folder) fs::create_directories(sub);
    // The link resolves to the watched folder itself, so an output written through it would land
    // among the inputs and could be processed again.
    if (c.shape == LinkToWatched) fs::create_directory_symlink(watched, sub);
    if (c.shape == File) write_file(sub, testing::to_bytes("x"));

    folders::WatchedFolder folder{"f", watched, "p", true, "Processed"};
    // The same source is listed twice, so the job must return two results, and in the "made when
    // missing" case the second file meets the subfolder the first one needed.
    watched::WatchedFolderJob job{folder, rotate_preset(), {source, source}};
    const auto results = watched::process_folder_job(job);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) {
      EXPECT_EQ(r.output.has_value(), c.written) << r.error.value_or("");
      if (r.output) {
        EXPECT_EQ(r.output->parent_path(), sub);
      }
    }
    // Creating the subfolder must not bring back a watched folder that is gone.
    if (c.shape == WatchedMissing) {
      EXPECT_FALSE(fs::exists(watched));
    }
    if (c.shape == LinkToWatched) {
      // Nothing landed where it would be picked up as a new input.
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(watched)) names.push_back(e.path().filename());
      EXPECT_EQ(names, std::vector<std::string>{"Processed"});
    }
  }
}

// Paths are compared after lexical cleaning, so "/a//b.pdf" and "/a/./b.pdf" count as "/a/b.pdf"
// and the first spelling stays. The extension matches in either case, while a bare ".pdf" has no
// extension and is dropped. Of the ten given paths four remain, in the order given.
TEST(BatchFileList, PdfNamesOnlyAndNoDuplicates) {
  std::vector<fs::path> files;
  const std::vector<fs::path> given = {"/a/b.pdf",   "/a//b.pdf", "/a/./b.pdf", "/x/a.PDF",
                                       "/x/.pdf",    "/x/a.pdfx", "/x/a.pd",    "/x/a",
                                       "/x/dir.pdf", "/y/b.pdf"};
  EXPECT_TRUE(append_pdf_paths(files, given));
  EXPECT_EQ(files, (std::vector<fs::path>{"/a/b.pdf", "/x/a.PDF", "/x/dir.pdf", "/y/b.pdf"}));
  // The return value tells whether the list grew, so an empty addition gives false.
  EXPECT_FALSE(append_pdf_paths(files, {}));
  // Removal uses the same cleaned comparison: the doubled slash still finds "/x/a.PDF".
  remove_path(files, "/x//a.PDF");
  EXPECT_EQ(files, (std::vector<fs::path>{"/a/b.pdf", "/x/dir.pdf", "/y/b.pdf"}));
  // A relative path is not resolved against a folder, so it differs from the absolute one.
  EXPECT_FALSE(same_path("a/b.pdf", "/a/b.pdf"));
}

// The flag is read when the next file is asked for, so a file under way still gets its result.
// With {10, 1, 1} the first result sets the flag and the next request ends the loop. With {3, 3,
// 3} the cancel comes after the last file and changes nothing, and {4, 99, 4} never cancels.
TEST(BatchRun, StopsBeforeTheNextFileOnceCancelled) {
  struct Case {
    std::size_t files;
    std::size_t cancel_after;  // results recorded before the cancel
    std::size_t results;
  } cases[] = {{10, 1, 1}, {3, 3, 3}, {3, 2, 2}, {4, 99, 4}};
  for (const Case& c : cases) {
    BatchProgress p;
    begin_run(p, c.files);
    bool cancelled = false;
    while (auto i = next_file(p, cancelled)) {
      record_result(p, {fs::path("f" + std::to_string(*i) + ".pdf"), fs::path("o"), std::nullopt});
      if (p.done == c.cancel_after) cancelled = true;
    }
    end_run(p);
    EXPECT_EQ(p.results.size(), c.results);
    EXPECT_EQ(p.done, c.results);
    // The total keeps the planned number of files even when the run stops early.
    EXPECT_EQ(p.total, c.files);
    EXPECT_FALSE(p.running);
  }
}

// The third entry has neither output nor error: it still counts as failed, with an empty reason
// after the colon. The "&" in "R&D.pdf" must come through unescaped.
TEST(BatchRun, EndReportAndNotification) {
  const std::vector<BatchFileResult> mixed = {
      {"/in/a.pdf", fs::path("/out/a-x.pdf"), std::nullopt},
      {"/in/notes.pdf", std::nullopt, "broken"},
      {"/in/R&D.pdf", std::nullopt, std::nullopt},
  };
  const EndReport r = end_report(mixed);
  EXPECT_EQ(r.failures, (std::vector<std::string>{"“\u2068notes.pdf\u2069”: broken",
                                                  "“\u2068R&D.pdf\u2069”: "}));
  EXPECT_TRUE(r.open_folder);
  EXPECT_EQ(r.succeeded, 1u);
  EXPECT_EQ(r.failed, 2u);
  const Notification n = batch_notification(r, "/out");
  EXPECT_EQ(n.id, "batch");
  EXPECT_EQ(n.title, tr("batch.title"));
  EXPECT_EQ(n.body, "1 succeeded, 2 failed");
  EXPECT_EQ(n.folder, fs::path("/out"));

  // Skipping the first entry leaves just failures, so there is no folder worth opening and the
  // notification carries none.
  const EndReport none = end_report(std::span(mixed).subspan(1));
  EXPECT_FALSE(none.open_folder);
  EXPECT_FALSE(batch_notification(none, "/out").folder);
}

TEST(BatchView, WhatTheTabShows) {
  BatchStep flat = step(StepTool::Flatten);
  // With both flags off the flatten step has nothing to do, which must produce a note and block
  // the run.
  flat.flatten_forms = flat.flatten_annotations = false;
  const std::vector<fs::path> two = {"/in/a.pdf", "/in/sub/R&D.pdf"};
  // Three states of one run are built through the real bookkeeping calls: not begun, begun with
  // nothing done, and ended with one success and one failure.
  BatchProgress idle;
  BatchProgress running;
  begin_run(running, 2);
  running.current_file = "a.pdf";
  BatchProgress ended;
  begin_run(ended, 2);
  record_result(ended, {"/in/a.pdf", fs::path("/o/a.pdf"), std::nullopt});
  record_result(ended, {"/in/b.pdf", std::nullopt, "x"});
  end_run(ended);
  const std::vector<BatchStep> compress = {step(StepTool::Compress)};
  const std::string not_started = i18n::fill_placeholders(i18n::tr("batch.progressCount"), {0, 0});

  // Notes are compared as an ordered list, so their sequence matters too. Eight steps can still
  // run but no ninth can be added; nine steps block the run and add the "too many" note.
  struct Case {
    const char* what;
    std::vector<BatchStep> steps;
    std::vector<fs::path> files;
    std::optional<fs::path> folder;
    const BatchProgress* progress;
    std::vector<std::string> notes;
    bool run_sensitive, run_visible, add_step, show_progress;
    std::string caption;
  } cases[] = {
      {"empty", compress, {}, std::nullopt, &idle, {}, false, true, true, false, not_started},
      {"ready", compress, two, fs::path("/out"), &idle, {}, true, true, true, false, not_started},
      {"no folder", compress, two, std::nullopt, &idle, {}, false, true, true, false, not_started},
      {"protect first, flatten nothing",
       {step(StepTool::Protect), flat},
       two,
       fs::path("/out"),
       &idle,
       {tr("batch.chainNote"), tr("batch.lossyNote"), tr("batch.protectLastNote"),
        tr("batch.flattenNothing")},
       false,
       true,
       true,
       false,
       not_started},
      {"eight steps",
       std::vector<BatchStep>(8, step(StepTool::Compress)),
       two,
       fs::path("/o"),
       &idle,
       {tr("batch.chainNote")},
       true,
       true,
       false,
       false,
       not_started},
      {"nine steps",
       std::vector<BatchStep>(9, step(StepTool::Compress)),
       two,
       fs::path("/o"),
       &idle,
       {tr("batch.chainNote"),
        i18n::fill_placeholders(i18n::tr("batch.tooManySteps"), {presets::kMaxSteps})},
       false,
       true,
       false,
       false,
       not_started},
      {"running",
       compress,
       two,
       fs::path("/out"),
       &running,
       {},
       false,
       false,
       false,
       true,
       i18n::fill_placeholders(i18n::tr("batch.progressCount"), {0, 2}) + " · a.pdf"},
      {"ended",
       compress,
       two,
       fs::path("/out"),
       &ended,
       {},
       true,
       true,
       true,
       true,
       "1 succeeded, 1 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BatchView v = batch_view(draft_preset("", c.steps), c.files, c.folder, *c.progress);
    std::vector<std::string> notes;
    for (const auto& n : v.notes) notes.push_back(n.text);
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(v.run_sensitive, c.run_sensitive);
    EXPECT_EQ(v.run_visible, c.run_visible);
    // Run and Cancel share one place: exactly one of them is visible.
    EXPECT_EQ(v.cancel_visible, !c.run_visible);
    EXPECT_EQ(v.add_step_sensitive, c.add_step);
    EXPECT_EQ(v.show_progress, c.show_progress);
    EXPECT_EQ(v.progress_caption, c.caption);
    EXPECT_EQ(v.show_list, !c.files.empty());
    EXPECT_EQ(v.show_drop_hint, c.files.empty());
    EXPECT_EQ(v.file_count.empty(), c.files.empty());
    EXPECT_EQ(v.run_label,
              c.files.empty() ? tr("batch.run") : i18n::counted("batch.runCount", c.files.size()));
    EXPECT_EQ(v.folder_label, c.folder ? c.folder->string() : tr("batch.chooseFolder"));
  }
  // The row title is the bare file name, with "&" unescaped, and the subtitle is its folder.
  const BatchView v = batch_view(draft_preset("", {step(StepTool::Compress)}), two, {}, idle);
  ASSERT_EQ(v.rows.size(), 2u);
  EXPECT_EQ(v.rows[1].title, "R&D.pdf");
  EXPECT_EQ(v.rows[1].subtitle, "/in/sub");
  // Failed files count as done, so one success and one failure out of two fill the bar.
  EXPECT_EQ(batch_view(draft_preset("", {}), two, {}, ended).fraction, 1.0);
}

}  // namespace
}  // namespace zv::batch_window
