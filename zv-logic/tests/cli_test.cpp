/*
 * Pins what the zorvia command line accepts, prints and writes. Argument lists are parsed into a
 * variant of command types, and small helpers unpack the usage error or the service request for
 * comparison. The service tests then run the tools in process on real files in a temporary folder
 * and check both the report and what is left on disk. The closing tests format reports filled in
 * by hand. Message texts are compared in full, so new wording has to be changed here too. Two
 * tests move the working folder of the whole process and put it back.
 */
#include "zvlogic/cli.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "zvcore/tools/optimize.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv::cli {
namespace {

namespace fs = std::filesystem;

CliCommand parse(std::vector<std::string> args) {
  return parse_args(args);
}

// Flattens a usage error to "command: problem", or to the problem alone when no command was
// recognised. Any other outcome becomes a marker text, so a wrong parse shows up as a plain string
// mismatch.
std::string usage_error(std::vector<std::string> args) {
  const auto command = parse(std::move(args));
  const auto* error = std::get_if<UsageError>(&command);
  if (error == nullptr) return "(not a usage error)";
  return (error->command.empty() ? "" : error->command + ": ") + error->problem;
}

// Falls back to a default request when the arguments did not parse as a service. The check of the
// files is then what tells a failed parse from a request that merely left its options unset.
ServiceRequest service(std::vector<std::string> args) {
  const auto command = parse(std::move(args));
  const auto* s = std::get_if<Service>(&command);
  return s != nullptr ? s->request : ServiceRequest{};
}

// Path equality works on components, so "a//b" equals "a/b". Comparing the native strings instead
// shows that arguments arrive byte for byte.
std::vector<std::string> natives(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.native());
  return out;
}

TEST(ParseArgs, FirstArgumentChoosesTheCommand) {
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({})));
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({"report.pdf"})));
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({"COMPRESS", "a.pdf"})));
  // Bytes that are not valid UTF-8 must not upset the lookup of the command name.
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({"\xff\xfe", "a.pdf"})));
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({"a.pdf", "-", "--", "--bogus"})));
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({"x"})));
  // One letter more than extract-text: a command has to match in full, not as a prefix.
  EXPECT_TRUE(std::holds_alternative<NotACommand>(parse({"extract-texts"})));  // 13 bytes
  for (const char* help : {"-h", "help", "--help"}) {
    EXPECT_TRUE(std::holds_alternative<Help>(parse({help, "--bogus"}))) << help;
  }
  EXPECT_TRUE(std::holds_alternative<Version>(parse({"version", "anything"})));
  EXPECT_TRUE(std::holds_alternative<Version>(parse({"--version"})));

  // After "open" nothing is read as an option, so "--notify" arrives as a file name. The service
  // commands do treat it as an option.
  const auto open = parse({"open", "--notify", "b.pdf"});
  ASSERT_TRUE(std::holds_alternative<Open>(open));
  EXPECT_EQ(natives(std::get<Open>(open).files), (std::vector<std::string>{"--notify", "b.pdf"}));
  // An empty list is valid here, while the service commands report "no files".
  EXPECT_TRUE(std::get<Open>(parse({"open"})).files.empty());
}

TEST(ParseArgs, UsageErrorsNameTheCommand) {
  EXPECT_EQ(usage_error({"compress"}), "compress: no files");
  // The option is consumed and does not count as a file.
  EXPECT_EQ(usage_error({"extract-text", "--notify"}), "extract-text: no files");
  // Help is chosen by the first argument only. After a command, "--help" is an option like any
  // other and is refused when the command does not know it.
  EXPECT_EQ(usage_error({"merge", "a.pdf", "--help"}), "merge: unknown option --help");
  EXPECT_EQ(usage_error({"to-images", "-x", "a.pdf"}), "to-images: unknown option -x");
  // The short form is reported under its long name, so both spellings give the same message.
  EXPECT_EQ(usage_error({"compress", "a.pdf", "-o"}), "compress: --output needs a folder");
  EXPECT_EQ(usage_error({"compress", "a.pdf", "--output"}), "compress: --output needs a folder");
}

// The desktop takes files: an argument that looks like an option is a usage
// error unless a file of that name exists; "--" ends the options.
TEST(ParseArgs, OptionsForTheDesktopMustBeFiles) {
  testing::TempDir temp;
  // The unnamed stream is closed at the end of the statement, so the file exists before anything
  // is parsed.
  std::ofstream(temp.path() / "-report.pdf") << "x";
  const fs::path before = fs::current_path();
  // The names in the table are relative, so the lookup for "-report.pdf" has to happen inside the
  // temporary folder.
  fs::current_path(temp.path());
  const struct {
    std::vector<std::string> args;
    const char* error;  // none: the desktop starts
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-v", "a.pdf"}, "unknown option -v"},
      {{"a.pdf", "--help"}, "unknown option --help"},
      {{"--a-long-option-name"}, "unknown option --a-long-option-name"},
      {{"-report.pdf", "-"}, nullptr},
      {{"--", "--bogus"}, nullptr},
      {{"-\xff"}, nullptr},  // not text: never shown, so a file
  };
  for (const auto& c : cases) {
    const auto command = parse(c.args);
    if (c.error == nullptr) {
      EXPECT_TRUE(std::holds_alternative<NotACommand>(command)) << c.args[0];
    } else {
      // These errors carry no command name, so the expected text is the problem without a prefix.
      EXPECT_EQ(usage_error(c.args), c.error);
    }
  }
  // The working folder belongs to the process and would otherwise carry over into later tests. The
  // loop uses EXPECT and not ASSERT, so a failed case still reaches this line.
  fs::current_path(before);
}

TEST(ParseArgs, ServiceOptionsAndFiles) {
  // "-o" takes the next argument whatever it looks like: "-dir" becomes the folder and is not
  // refused as an unknown option.
  auto r = service({"compress", "-o", "-dir", "a.pdf"});
  EXPECT_EQ(r.tool, ServiceTool::Compress);
  EXPECT_EQ(r.output, fs::path("-dir"));
  EXPECT_EQ(natives(r.files), std::vector<std::string>{"a.pdf"});

  // An empty value still counts as given: the output holds an empty path and is not left unset.
  // Running with such a path is an error, as UnusableOutputFolderStopsBeforeReading shows.
  r = service({"compress", "--output=", "a.pdf"});
  EXPECT_EQ(r.output, fs::path(""));

  // Options may stand between and after files. The last output wins, so "second" replaces "first",
  // and a repeated "--notify" does no harm.
  r = service(
      {"merge", "-o", "first", "a.pdf", "--output=second", "b.pdf", "--notify", "--notify"});
  EXPECT_EQ(r.tool, ServiceTool::Merge);
  EXPECT_EQ(r.output, fs::path("second"));
  EXPECT_TRUE(r.notify);

  // The first "--" ends the options. What follows is a file name, including the second "--", so
  // neither notify nor output is set.
  r = service({"compress", "--", "--notify", "-o", "--", "a.pdf"});
  EXPECT_FALSE(r.notify);
  EXPECT_FALSE(r.output);
  EXPECT_EQ(natives(r.files), (std::vector<std::string>{"--notify", "-o", "--", "a.pdf"}));

  // "-", the empty argument and names that are not UTF-8 are files.
  r = service({"to-images", "-", "", "-\xff.pdf", "a.pdf"});
  EXPECT_EQ(r.tool, ServiceTool::ToImages);
  EXPECT_EQ(natives(r.files), (std::vector<std::string>{"-", "", "-\xff.pdf", "a.pdf"}));
}

TEST(HelpText, UsageLinesAlignEvenWithTheEllipsis) {
  const std::string help = help_text();
  EXPECT_TRUE(help.starts_with("Zorvia 1.6.0\n\nUsage:\n"));
  // The ellipsis takes three bytes in UTF-8 but one column on screen. "zorvia [FILE.pdf…]" is 20
  // bytes and 18 columns, so padding counted in bytes would pull this description two columns to
  // the left.
  EXPECT_NE(help.find("\n  zorvia [FILE.pdf…]                 open the app"), std::string::npos);
  EXPECT_NE(help.find("\n  -o, --output FOLDER   write there instead"), std::string::npos);
  EXPECT_TRUE(help.ends_with("\nExit status: 0 done, 1 something failed, 2 wrong usage.\n"));
  EXPECT_EQ(version_line(), "zorvia 1.6.0");
}

TEST(DisplayName, LastComponentOrWholePath) {
  EXPECT_EQ(display_name("dir/a.pdf"), "a.pdf");
  // The lone byte E9 is not valid UTF-8 and is shown as U+FFFD, which is EF BF BD in UTF-8. The
  // result can therefore be printed but no longer names the file on disk.
  EXPECT_EQ(display_name("dir/caf\xe9.pdf"), "caf\xEF\xBF\xBD.pdf");
  EXPECT_EQ(display_name("/"), "/");
  // A path ending in ".." has no file name worth showing, so the whole path is used, as for "/".
  EXPECT_EQ(display_name("x/.."), "x/..");
}

// ---- service runs, in process ------------------------------------------------

class ServiceRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }
  // Writes the bytes unchanged and returns the full path. The stream is a temporary, so the file
  // is flushed and closed before the return. The name may include a subfolder, which has to exist
  // already.
  fs::path put(const std::string& name, const Bytes& bytes) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Leaves notify at its default. Without an output, results land next to the input.
  ServiceReport run(ServiceTool tool, std::vector<fs::path> files,
                    std::optional<fs::path> output = std::nullopt) const {
    return run_service({.tool = tool, .files = std::move(files), .output = std::move(output)});
  }
  // Lists the top level of the folder, subfolders included. Directory iteration has no fixed
  // order, so the names are sorted before they are compared.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  testing::TempDir temp_;
  fs::path dir_;
};

TEST_F(ServiceRun, CompressWritesNumberedCopiesAndReportsOtherFiles) {
  const auto a = put("a.pdf", testing::simple_pdf(2));
  const auto notes = put("notes.txt", testing::to_bytes("hi"));
  // The text file is reported and the PDF is still compressed: one bad input does not stop the
  // others.
  auto report = run(ServiceTool::Compress, {a, notes});
  EXPECT_EQ(report.written, std::vector<fs::path>{dir_ / "a-compressed.pdf"});
  EXPECT_EQ(report.errors, std::vector<std::string>{"notes.txt: Select one or more PDFs."});
  // The first copy is still there, so the second run picks the next free name and does not
  // overwrite it.
  report = run(ServiceTool::Compress, {a});
  EXPECT_EQ(report.written, std::vector<fs::path>{dir_ / "a-compressed (2).pdf"});
  EXPECT_TRUE(report.errors.empty());
  // qpdf exits with 0 only when it found neither errors nor warnings.
  EXPECT_EQ(
      testing::run_command("qpdf --check '" + (dir_ / "a-compressed.pdf").string() + "'").status,
      0);
}

TEST_F(ServiceRun, CompressOfAnOptimalFileWritesNothing) {
  // Running the optimizer beforehand gives a file from which a second pass can gain nothing.
  const auto once = optimize::optimize(testing::simple_pdf(1));
  ASSERT_TRUE(once);
  const auto a = put("a.pdf", *once);
  const auto report = run(ServiceTool::Compress, {a});
  EXPECT_TRUE(report.written.empty());
  EXPECT_EQ(report.unchanged, std::vector<fs::path>{a});
  EXPECT_TRUE(report.errors.empty());
  EXPECT_EQ(report_text(report), "This PDF is already as small as it gets: nothing was changed.");
  // The folder listing also rules out a leftover partial or temporary file.
  EXPECT_EQ(names(), std::vector<std::string>{"a.pdf"});
}

TEST_F(ServiceRun, DamagedUnreadableAndMisnamedInputs) {
  const auto damaged = put("broken.pdf", testing::to_bytes("%PDF-1.7\nnot really a pdf"));
  // A name that is just ".pdf" is a hidden file without an extension, so it is refused by name
  // although its content is a valid PDF.
  const auto hidden = put(".pdf", testing::simple_pdf(1));
  fs::create_directory(dir_ / "x.pdf");
  auto report =
      run(ServiceTool::ExtractText, {damaged, hidden, dir_ / "x.pdf", dir_ / "missing.PDF"});
  EXPECT_TRUE(report.written.empty());
  ASSERT_EQ(report.errors.size(), 4u);
  // Files refused by name are reported first. ".pdf" was passed second but leads the list; the
  // files that failed on reading follow in the order given. The upper-case "missing.PDF" passes
  // the name check and fails later, when it is opened.
  EXPECT_EQ(report.errors[0], ".pdf: Select one or more PDFs.");
  EXPECT_EQ(report.errors[1], "broken.pdf: The PDF is damaged or can’t be read.");
  EXPECT_EQ(report.errors[2], "x.pdf: Is a directory");
  EXPECT_EQ(report.errors[3], "missing.PDF: No such file or directory");
}

TEST_F(ServiceRun, UnusableOutputFolderStopsBeforeReading) {
  const auto a = put("a.pdf", testing::simple_pdf(1));
  const auto file = put("plain", testing::to_bytes("x"));
  // An empty path is an unusable folder, not a request for the default place. Its message starts
  // directly with the colon, because there is no name to put before it.
  const std::pair<fs::path, std::string_view> cases[] = {
      {dir_ / "absent", "No such file or directory"},
      {file, "Not a directory"},
      {fs::path(""), "No such file or directory"},
  };
  for (const auto& [output, reason] : cases) {
    const auto report = run(ServiceTool::Compress, {a}, output);
    EXPECT_EQ(report.errors,
              std::vector<std::string>{
                  output.string() + ": The output folder can’t be used: " + std::string(reason)});
    EXPECT_TRUE(report.written.empty());
  }
  // The absent folder was not created either.
  EXPECT_EQ(names(), (std::vector<std::string>{"a.pdf", "plain"}));
}

TEST_F(ServiceRun, ExtractTextIntoAnOutputFolder) {
  const auto a = put("Report.PDF", testing::simple_pdf(2));
  fs::create_directory(dir_ / "out");
  const auto report = run(ServiceTool::ExtractText, {a}, dir_ / "out");
  // The extension is replaced whatever its case and the stem keeps its own. ASSERT is needed
  // because the next line reads the first element.
  ASSERT_EQ(report.written, std::vector<fs::path>{dir_ / "out" / "Report.txt"});
  std::ifstream in(report.written[0]);
  std::stringstream text;
  text << in.rdbuf();
  // The fixture prints its page number on the page, so a "2" shows that the second page was
  // extracted as well.
  EXPECT_NE(text.str().find("2"), std::string::npos);
}

TEST_F(ServiceRun, BareFileNamesWriteIntoTheCurrentFolder) {
  put("a.pdf", testing::simple_pdf(1));
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const auto report = run(ServiceTool::ExtractText, {"a.pdf"});
  // Put back before the checks, so that their outcome cannot leave later tests in the wrong
  // folder.
  fs::current_path(before);
  // A bare name has no parent path, so "." stands in for the folder. Path comparison sees
  // "./a.txt" and "a.txt" as different, so the prefix is part of the result.
  EXPECT_EQ(report.written, std::vector<fs::path>{"./a.txt"});
  EXPECT_TRUE(fs::exists(dir_ / "a.txt"));
}

TEST_F(ServiceRun, NamesThatAreNotUtf8KeepTheirBytesOnDisk) {
  const auto a = put("caf\xe9.pdf", testing::simple_pdf(1));
  const auto report = run(ServiceTool::ExtractText, {a, dir_ / "gon\xe9.pdf"});
  // The output keeps the raw byte E9. The replacement character appears in messages only, as in
  // the error for the missing file.
  EXPECT_EQ(report.written, std::vector<fs::path>{dir_ / "caf\xe9.txt"});
  EXPECT_EQ(report.errors,
            std::vector<std::string>{"gon\xEF\xBF\xBD.pdf: No such file or directory"});
}

TEST_F(ServiceRun, MergeNeedsTwoReadablePdfs) {
  const auto a = put("a.pdf", testing::simple_pdf(1));
  EXPECT_EQ(run(ServiceTool::Merge, {a}).errors,
            std::vector<std::string>{"Select at least two PDFs to merge them."});
  // Three names satisfy the minimum of two, so the files are opened. Both missing ones are named
  // before the closing line says that no output was made.
  const auto report = run(ServiceTool::Merge, {a, dir_ / "missing.pdf", dir_ / "gone.pdf"});
  EXPECT_EQ(report.errors, (std::vector<std::string>{"missing.pdf: No such file or directory",
                                                     "gone.pdf: No such file or directory",
                                                     "Nothing was combined."}));
  EXPECT_EQ(names(), std::vector<std::string>{"a.pdf"});
}

TEST_F(ServiceRun, MergeWritesNextToTheFirstFileInCommandLineOrder) {
  fs::create_directory(dir_ / "dir");
  fs::create_directory(dir_ / "other");
  const auto a = put("dir/a.pdf", testing::simple_pdf(1));
  const auto b = put("other/b.pdf", testing::simple_pdf(3));
  auto report = run(ServiceTool::Merge, {b, a});
  // The first argument decides the folder: b lies in "other", so the result goes there. Swapping
  // the arguments moves it to "dir".
  ASSERT_EQ(report.written, std::vector<fs::path>{dir_ / "other" / "merged.pdf"});
  report = run(ServiceTool::Merge, {a, b});
  ASSERT_EQ(report.written, std::vector<fs::path>{dir_ / "dir" / "merged.pdf"});
  report = run(ServiceTool::Merge, {a, b});
  ASSERT_EQ(report.written, std::vector<fs::path>{dir_ / "dir" / "merged (2).pdf"});
  const auto info = testing::run_command("pdfinfo '" + report.written[0].string() + "'");
  // One page from a and three from b make four. The run of spaces is the column padding of pdfinfo
  // and has to match exactly.
  EXPECT_NE(info.output.find("Pages:           4"), std::string::npos) << info.output;
}

TEST_F(ServiceRun, MergeOfADamagedFileNamesItAndWritesNothing) {
  const auto a = put("a.pdf", testing::simple_pdf(1));
  const auto bad = put("bad.pdf", testing::to_bytes("%PDF-1.4 garbage"));
  // Two readable inputs would remain, yet the merge is given up: a damaged file is not skipped.
  // The same file listed twice is not an error.
  const auto report = run(ServiceTool::Merge, {a, bad, a});
  EXPECT_EQ(report.errors,
            (std::vector<std::string>{"bad.pdf: The PDF is damaged or can’t be read.",
                                      "Nothing was combined."}));
  EXPECT_EQ(names(), (std::vector<std::string>{"a.pdf", "bad.pdf"}));
}

TEST(TerminalText, EveryLineNamesTheCommandAndEachUnchangedFile) {
  ServiceReport report;
  EXPECT_EQ(terminal_text(ServiceTool::Compress, report), "");
  // Paths are shortened as in display_name, so "dir/a.pdf" is printed as "a.pdf". Unchanged files
  // come before the errors.
  report.unchanged = {"dir/a.pdf", "b.pdf"};
  report.errors = {"x: one", "two"};
  EXPECT_EQ(
      terminal_text(ServiceTool::Compress, report),
      "zorvia compress: a.pdf: This PDF is already as small as it gets: nothing was changed.\n"
      "zorvia compress: b.pdf: This PDF is already as small as it gets: nothing was changed.\n"
      "zorvia compress: x: one\n"
      "zorvia compress: two\n");
}

TEST(UsageText, CommandProblemAndTheHint) {
  // The hint is the same with and without a command; just the prefix before the problem differs.
  EXPECT_EQ(usage_text({"merge", "no files"}), "zorvia merge: no files\nTry “zorvia --help”.\n");
  EXPECT_EQ(usage_text({"", "unknown option -v"}),
            "zorvia: unknown option -v\nTry “zorvia --help”.\n");
}

TEST(ReportText, OptimalSentenceOnceThenErrors) {
  ServiceReport report;
  EXPECT_EQ(report_text(report), "");
  report.unchanged = {"a.pdf", "b.pdf"};
  report.errors = {"x: one", "y: two"};
  // Two unchanged files still give the sentence once and without names. Lines are joined with no
  // newline at the end, whereas terminal_text ends each line with one.
  EXPECT_EQ(report_text(report),
            "This PDF is already as small as it gets: nothing was changed.\nx: one\ny: two");
  EXPECT_EQ(done_title(ServiceTool::ToImages), "PDF to images");
}

}  // namespace
}  // namespace zv::cli
