// The zorvia program end to end: the built executable run as a user would,
// with its own HOME, configuration folder and language.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string as_string(const testing::Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string lang = "C.UTF-8";
  // Runs the program as an unprivileged user (root writes anywhere).
  bool unprivileged = false;
  // Wraps the program, e.g. {"dbus-run-session", "--"}.
  std::vector<std::string> wrapper;
};

class Zorvia : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ::chmod(dir_.c_str(), 0777);
    fs::create_directory(dir_ / "home");
    fs::create_directory(dir_ / ".io");
  }

  Outcome run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    const std::string out_path = (dir_ / ".io" / "out").string();
    const std::string err_path = (dir_ / ".io" / "err").string();
    std::vector<std::string> argv = options.wrapper;
    std::string program = ZV_ZORVIA_PATH;
    if (options.unprivileged) {
      // The build tree may sit in a folder the unprivileged user cannot
      // enter (a private clone); it runs a copy from the test's own folder.
      const fs::path copy = dir_ / ".io" / "zorvia";
      fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
      fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
      program = copy.string();
    }
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<std::string> env = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=" + (dir_ / "home").string(),
        "XDG_CONFIG_HOME=" + (dir_ / "home" / "config").string(),
        "LANG=" + options.lang,
        // No session bus unless a wrapper starts one.
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus").string(),
    };
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
      if (options.unprivileged && ::geteuid() == 0 &&
          (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(126);
      }
      std::vector<char*> cargv;
      for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
      cargv.push_back(nullptr);
      std::vector<char*> cenv;
      for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
      cenv.push_back(nullptr);
      if (options.wrapper.empty()) {
        ::execve(cargv[0], cargv.data(), cenv.data());
      } else {
        ::execvpe(cargv[0], cargv.data(), cenv.data());
      }
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = read_file(out_path);
    o.err = read_file(err_path);
    return o;
  }

  fs::path put(const std::string& name, const testing::Bytes& bytes) const {
    const fs::path path = dir_ / name;
    write_file(path, as_string(bytes));
    return path;
  }
  // Every entry of a folder below the test folder, sorted.
  std::vector<std::string> names(const std::string& sub = "") const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ / sub)) {
      const std::string name = e.path().filename();
      if (name != ".io" && name != "home") out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempDir temp_;
  fs::path dir_;
};

using Lines = std::vector<std::string>;

TEST_F(Zorvia, HelpAndVersionMatchTheirTextsInEnglishAndSpanish) {
  for (const auto& [lang, golden] :
       {std::pair{"C.UTF-8", "help.en.txt"}, std::pair{"es_ES.UTF-8", "help.es.txt"}}) {
    for (const char* word : {"--help", "-h", "help"}) {
      const Outcome o = run({word}, {.lang = lang});
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.out, read_file(fs::path(ZV_GOLDEN_DIR) / golden)) << lang << " " << word;
      EXPECT_EQ(o.err, "");
    }
  }
  for (const char* word : {"--version", "version"}) {
    const Outcome o = run({word, "--bogus"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "zorvia 1.6.0\n");
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(Zorvia, WrongUsageExitsTwoWithTheMessageAndTheHint) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"compress"}, "compress: no files"},
      {{"extract-text", "--notify"}, "extract-text: no files"},
      {{"merge", "a.pdf", "--help"}, "merge: unknown option --help"},
      {{"to-images", "-x", "a.pdf"}, "to-images: unknown option -x"},
      {{"compress", "a.pdf", "-o"}, "compress: --output needs a folder"},
      {{"compress", "-report.pdf"}, "compress: unknown option -report.pdf"},
  };
  for (const auto& c : cases) {
    // Usage texts are not translated.
    const Outcome o = run(c.args, {.lang = "es_ES.UTF-8"});
    EXPECT_EQ(o.status, 2) << c.message;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, std::string("zorvia ") + c.message + "\nTry 'zorvia --help'.\n");
  }
}

// Without a command the desktop application starts; without a display (or
// session bus) it ends at once with status 1 and a message, never hangs.
TEST_F(Zorvia, WithoutACommandTheDesktopStartsOrFailsCleanly) {
  for (const auto& args : {Lines{}, Lines{"a.pdf"}, Lines{"open", "-a.pdf"}, Lines{"COMPRESS"}}) {
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(o.err.empty());
  }
}

TEST_F(Zorvia, RepeatedRunsNeverOverwrite) {
  put("s.pdf", testing::simple_pdf(3));
  fs::create_directory(dir_ / "out");
  for (const char* expected :
       {"out/s-compressed.pdf\n", "out/s-compressed (2).pdf\n", "out/s-compressed (3).pdf\n"}) {
    const Outcome o = run({"compress", "-o", "out", "s.pdf"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, expected);
    EXPECT_EQ(o.err, "");
  }
  EXPECT_EQ(names("out"),
            (Lines{"s-compressed (2).pdf", "s-compressed (3).pdf", "s-compressed.pdf"}));
  EXPECT_EQ(
      testing::run_command("qpdf --check '" + (dir_ / "out/s-compressed (3).pdf").string() + "'")
          .status,
      0);

  // Next to the input, and for text.
  EXPECT_EQ(run({"extract-text", "s.pdf"}).out, "./s.txt\n");
  EXPECT_EQ(run({"extract-text", dir_ / "s.pdf"}).out, (dir_ / "s (2).txt").string() + "\n");
  EXPECT_NE(read_file(dir_ / "s.txt").find("3"), std::string::npos);
}

TEST_F(Zorvia, AlreadyOptimalInputWritesNothingAndSucceeds) {
  put("s.pdf", testing::simple_pdf(1));
  ASSERT_EQ(run({"compress", "s.pdf"}).status, 0);
  const Outcome o = run({"compress", "s-compressed.pdf"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "This PDF is already as small as it gets: nothing was changed.\n");
  EXPECT_EQ(names(), (Lines{"s-compressed.pdf", "s.pdf"}));
}

TEST_F(Zorvia, MissingOrUnwritableOutputFolder) {
  put("s.pdf", testing::simple_pdf(1));
  put("plain.txt", testing::to_bytes("x"));
  for (const char* folder : {"absent", "plain.txt"}) {
    const Outcome o = run({"extract-text", "--output", folder, "s.pdf"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, std::string(folder) + ": entity not found\n");
  }

  fs::create_directory(dir_ / "locked");
  ::chmod((dir_ / "locked").c_str(), 0555);
  ::chmod((dir_ / "s.pdf").c_str(), 0644);
  const Outcome o = run({"compress", "-o", "locked", "s.pdf"}, {.unprivileged = true});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "s.pdf: Permission denied (os error 13)\n");
  EXPECT_TRUE(names("locked").empty());
}

TEST_F(Zorvia, NonPdfAndDamagedInputsFailAloneWhileOthersAreWritten) {
  put("good.pdf", testing::simple_pdf(2));
  put("notes.txt", testing::to_bytes("plain text"));
  put("broken.pdf", testing::truncated(testing::simple_pdf(2), 200));
  put(".pdf", testing::simple_pdf(1));
  const Outcome o = run({"compress", "notes.txt", "broken.pdf", "missing.pdf", ".pdf", "good.pdf"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "./good-compressed.pdf\n");
  std::istringstream err(o.err);
  Lines lines;
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << o.err;
  EXPECT_EQ(lines[0], "notes.txt: Select one or more PDFs.");
  EXPECT_EQ(lines[1], ".pdf: Select one or more PDFs.");
  EXPECT_TRUE(lines[2].starts_with("broken.pdf: error de parseo PDF: ")) << lines[2];
  EXPECT_EQ(lines[3], "missing.pdf: Couldn’t read the PDF.");

  // The same in Spanish; only the core's own text was Spanish already.
  const Outcome es = run({"extract-text", "notes.txt", "good.pdf"}, {.lang = "es_ES.UTF-8"});
  EXPECT_EQ(es.status, 1);
  EXPECT_EQ(es.out, "./good.txt\n");
  EXPECT_EQ(es.err, "notes.txt: Selecciona uno o más PDF.\n");
  EXPECT_EQ(run({"compress", "good.pdf"}, {.lang = "es_ES.UTF-8"}).out, "./good-comprimido.pdf\n");
}

TEST_F(Zorvia, FilesWhoseNamesStartWithADash) {
  put("-report.pdf", testing::simple_pdf(2));
  Outcome o = run({"extract-text", "--", "-report.pdf"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "./-report.txt\n");
  o = run({"compress", "./-report.pdf"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "./-report-compressed.pdf\n");
}

TEST_F(Zorvia, NamesThatAreNotUtf8) {
  put("caf\xe9.pdf", testing::simple_pdf(1));
  const Outcome o = run({"extract-text", "caf\xe9.pdf", "gon\xe9.txt"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "./caf\xEF\xBF\xBD.txt\n");
  EXPECT_EQ(o.err, "gon\xEF\xBF\xBD.txt: Select one or more PDFs.\n");
  EXPECT_TRUE(fs::exists(dir_ / "caf\xe9.txt"));
}

TEST_F(Zorvia, MergeJoinsInCommandLineOrder) {
  put("a.pdf", testing::simple_pdf(1));
  put("b.pdf", testing::simple_pdf(2));
  Outcome o = run({"merge", "b.pdf", "a.pdf"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "./merged.pdf\n");
  const auto info = testing::run_command("pdfinfo '" + (dir_ / "merged.pdf").string() + "'");
  EXPECT_NE(info.output.find("Pages:           3"), std::string::npos) << info.output;

  o = run({"merge", "a.pdf"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Select at least two PDFs to merge them.\n");
  o = run({"merge", "a.pdf", "missing.pdf", "gone.pdf"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Couldn’t read: missing.pdf, gone.pdf. Nothing was combined.\n");
  EXPECT_EQ(names(), (Lines{"a.pdf", "b.pdf", "merged.pdf"}));
}

TEST_F(Zorvia, ToImagesWritesAFolderOfPagesAndNeverReusesIt) {
  if (std::string(ZV_BUILT_PDFIUM_DIR) != ZV_CONFIGURED_PDFIUM_DIR) {
    GTEST_SKIP() << "the program looks for the renderer in " << ZV_CONFIGURED_PDFIUM_DIR
                 << ", not in the build tree";
  }
  put("report.pdf", testing::simple_pdf(17));  // one full run of 16 and one page
  put("bad.pdf", testing::to_bytes("%PDF-1.7\ngarbage"));
  Outcome o = run({"to-images", "report.pdf"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "./report-images\n");
  Lines pages;
  for (int i = 1; i <= 17; ++i) pages.push_back("page-" + std::to_string(i) + ".png");
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(names("report-images"), pages);
  const std::string png = read_file(dir_ / "report-images" / "page-17.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(static_cast<unsigned char>(png[18]) << 8 | static_cast<unsigned char>(png[19]), 1275);

  put("one.pdf", testing::simple_pdf(1));
  fs::create_directory(dir_ / "one-images");
  o = run({"to-images", "bad.pdf", "one.pdf"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "./one-images (2)\n");
  EXPECT_EQ(names("one-images (2)"), Lines{"page-1.png"});
  EXPECT_TRUE(o.err.starts_with("bad.pdf: ")) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_FALSE(fs::exists(dir_ / "bad-images"));
}

// Without a session bus the notification is skipped; with one, the run still
// ends normally.
TEST_F(Zorvia, NotifyNeverChangesTheOutcome) {
  put("s.pdf", testing::simple_pdf(1));
  Outcome o = run({"extract-text", "--notify", "s.pdf", "x.txt"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "./s.txt\n");
  EXPECT_EQ(o.err, "x.txt: Select one or more PDFs.\n");
  if (testing::run_command("command -v dbus-run-session").status == 0) {
    o = run({"extract-text", "--notify", "s.pdf"}, {.wrapper = {"dbus-run-session", "--"}});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "./s (2).txt\n");
  }
}

}  // namespace
}  // namespace zv
