// The zorvia program end to end: the built executable run as a user would,
// with its own HOME, configuration folder and language.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "zvtest/bulky_pages.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so a test that needs content
// checks the size first, as the PNG test does.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces an existing file. The temporary stream closes at the end of the statement, so the bytes
// are on file before a program is started on them.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string as_string(const testing::Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// What one run left behind. The status stays -1 when a signal ended the program, so a crash cannot
// pass for an exit status of 0, 1 or 2.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The defaults describe a plain run in English; tests name only the fields they change, as in
// {.lang = "es_ES.UTF-8"}.
struct RunOptions {
  std::string lang = "C.UTF-8";
  // Runs the program as an unprivileged user (root writes anywhere).
  bool unprivileged = false;
  // Wraps the program, e.g. {"dbus-run-session", "--"}.
  std::vector<std::string> wrapper;
  // The largest file the program may write (ulimit -f), in bytes; 0: none.
  rlim_t file_size_limit = 0;
  // The most memory the program may map (ulimit -v), in bytes; 0: none.
  rlim_t memory_limit = 0;
};

// Gives each test its own folder, which is also the working directory of the program, so relative
// names in arguments and in the expected output refer to it. The entries .io (captured output and
// the program's copy) and home belong to the fixture, and names() leaves them out.
class Zorvia : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is opened to everybody because run() may switch to user 65534, who has to be able
    // to create results here.
    dir_ = temp_.path();
    ::chmod(dir_.c_str(), 0777);
    fs::create_directory(dir_ / "home");
    fs::create_directory(dir_ / ".io");
  }

  // Starts the program in a forked child and waits for it. Output goes to files and not to pipes,
  // so the child cannot block on a full pipe while the parent sits in waitpid(). Each run
  // overwrites the files of the one before; the returned Outcome holds copies.
  Outcome run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    const std::string out_path = (dir_ / ".io" / "out").string();
    const std::string err_path = (dir_ / ".io" / "err").string();
    // A wrapper comes first, so the list reads wrapper, program, arguments.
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
    // The environment is built from nothing, so the display, language and configuration of whoever
    // runs the tests do not reach the program. With no LC_ALL or LANGUAGE set, LANG alone picks
    // the language.
    std::vector<std::string> env = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=" + (dir_ / "home").string(),
        "XDG_CONFIG_HOME=" + (dir_ / "home" / "config").string(),
        "LANG=" + options.lang,
        // No session bus unless a wrapper starts one.
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus").string(),
    };
    // A sanitizer build's program runs under the rules the tests run under
    // (the leak suppressions among them).
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    // In the child, a step that fails before the program starts exits with 126 and a failed exec
    // with 127, apart from the statuses the tests expect. It leaves through _exit(), which neither
    // flushes the output buffers copied from the test process nor runs its exit handlers.
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      // Opened while the child still has the rights of the test's own user: after the switch below
      // it might not be able to create files in .io.
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
      // The group has to change first, since after setuid() the process no longer has the right to
      // do it. When the tests do not run as root there is nothing to give up and the step is
      // skipped.
      if (options.unprivileged && ::geteuid() == 0 &&
          (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(126);
      }
      // Soft and hard limit are set alike, so the program cannot raise its own limit again; limits
      // survive exec. This one also covers the captured output, which goes to files too.
      if (options.file_size_limit != 0) {
        const rlimit limit{options.file_size_limit, options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
      }
      // RLIMIT_AS counts mapped address space and not memory in use, so a large allocation fails
      // at the request, before any page is touched.
      if (options.memory_limit != 0) {
        const rlimit limit{options.memory_limit, options.memory_limit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
      }
      // The pointers refer to the strings in argv and env, which stay unchanged until exec. Both
      // arrays have to end with a null pointer.
      std::vector<char*> cargv;
      for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
      cargv.push_back(nullptr);
      std::vector<char*> cenv;
      for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
      cenv.push_back(nullptr);
      // The program is given by its path. A wrapper is given by name and needs a search, which
      // execvpe() makes along the PATH of the test process and not the one in cenv.
      if (options.wrapper.empty()) {
        ::execve(cargv[0], cargv.data(), cenv.data());
      } else {
        ::execvpe(cargv[0], cargv.data(), cenv.data());
      }
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Read only after the child has ended, so both files are complete.
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = read_file(out_path);
    o.err = read_file(err_path);
    return o;
  }

  // Creates an input in the test folder. The returned path is absolute if the temporary folder's
  // is; most tests ignore it and pass the bare name.
  fs::path put(const std::string& name, const testing::Bytes& bytes) const {
    const fs::path path = dir_ / name;
    write_file(path, as_string(bytes));
    return path;
  }
  // Every entry of a folder below the test folder, sorted.
  std::vector<std::string> names(const std::string& sub = "") const {
    // Lists one level only; an empty sub means the test folder itself. The order is by bytes, so
    // "s-compressed (2).pdf" comes before "s-compressed.pdf": a space sorts before a dot.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ / sub)) {
      const std::string name = e.path().filename();
      if (name != ".io" && name != "home") out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Owns the folder on disk; dir_ only holds its path, set in SetUp().
  testing::TempDir temp_;
  fs::path dir_;
};

using Lines = std::vector<std::string>;

// Each spelling of help has to give exactly the golden text of the language, on standard output
// and with nothing on standard error.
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
    // The unknown option after the word is ignored: the version is printed and the status stays 0.
    const Outcome o = run({word, "--bogus"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "zorvia 1.6.0\n");
    EXPECT_EQ(o.err, "");
  }
}

// Usage mistakes have a status of their own, 2, while a file that fails gives 1. Both message and
// hint go to standard error, so a script reading standard output gets nothing.
TEST_F(Zorvia, WrongUsageExitsTwoWithTheMessageAndTheHint) {
  // The file exists, yet compress takes its name for an option. Without a command it counts as a
  // file, which is why the last case complains about --verbose and not about -report.pdf.
  put("-report.pdf", testing::simple_pdf(1));
  const struct {
    std::vector<std::string> args;
    const char* en;
    const char* es;
  } cases[] = {
      {{"compress"}, "zorvia compress: no files", "zorvia compress: no hay archivos"},
      {{"extract-text", "--notify"},
       "zorvia extract-text: no files",
       "zorvia extract-text: no hay archivos"},
      {{"merge", "a.pdf", "--help"},
       "zorvia merge: unknown option --help",
       "zorvia merge: opción desconocida --help"},
      {{"to-images", "-x", "a.pdf"},
       "zorvia to-images: unknown option -x",
       "zorvia to-images: opción desconocida -x"},
      {{"compress", "a.pdf", "-o"},
       "zorvia compress: --output needs a folder",
       "zorvia compress: --output necesita una carpeta"},
      {{"compress", "-report.pdf"},
       "zorvia compress: unknown option -report.pdf",
       "zorvia compress: opción desconocida -report.pdf"},
      // The desktop takes files only: a mistyped option opens no window.
      {{"--bogus"}, "zorvia: unknown option --bogus", "zorvia: opción desconocida --bogus"},
      {{"-v"}, "zorvia: unknown option -v", "zorvia: opción desconocida -v"},
      {{"-report.pdf", "--verbose"},
       "zorvia: unknown option --verbose",
       "zorvia: opción desconocida --verbose"},
  };
  for (const auto& c : cases) {
    for (const auto& [lang, line, hint] :
         {std::tuple{"C.UTF-8", c.en, "Try “zorvia --help”."},
          std::tuple{"es_ES.UTF-8", c.es, "Prueba «zorvia --help»."}}) {
      const Outcome o = run(c.args, {.lang = lang});
      EXPECT_EQ(o.status, 2) << line;
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, std::string(line) + "\n" + hint + "\n");
    }
  }
}

// Without a command the desktop application starts; without a display (or
// session bus) it ends at once with status 1 and a message, never hangs.
TEST_F(Zorvia, WithoutACommandTheDesktopStartsOrFailsCleanly) {
  // run() passes no display variable, so the desktop cannot open. The arguments have to get that
  // far: COMPRESS in capitals is no command, and the existing -report.pdf and the names after open
  // or -- are files. A usage error would carry the hint with --help, so its absence tells the two
  // apart.
  put("-report.pdf", testing::simple_pdf(1));
  for (const auto& args : {Lines{}, Lines{"a.pdf"}, Lines{"open", "-a.pdf"}, Lines{"COMPRESS"},
                           Lines{"-report.pdf"}, Lines{"--", "-a.pdf"}}) {
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find("--help"), std::string::npos) << o.err;
  }
}

// The same command three times: the first result gets the plain name, and the next ones count from
// (2).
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
  // Lets qpdf read the last result, so a numbered file is shown to be a whole PDF and not just a
  // name.
  EXPECT_EQ(
      testing::run_command("qpdf --check '" + (dir_ / "out/s-compressed (3).pdf").string() + "'")
          .status,
      0);

  // Next to the input, and for text.
  EXPECT_EQ(run({"extract-text", "s.pdf"}).out, "./s.txt\n");
  // The printed path follows the way the input was given: a bare name gives ./s.txt, an absolute
  // path an absolute one. The number comes from the s.txt of the run before.
  EXPECT_EQ(run({"extract-text", dir_ / "s.pdf"}).out, (dir_ / "s (2).txt").string() + "\n");
  EXPECT_NE(read_file(dir_ / "s.txt").find("3"), std::string::npos);
}

// The second run gets the output of the first, where nothing is left to gain. That counts as
// success: the explanation goes to standard error, and standard output stays empty because no file
// was made.
TEST_F(Zorvia, AlreadyOptimalInputWritesNothingAndSucceeds) {
  put("s.pdf", testing::simple_pdf(1));
  ASSERT_EQ(run({"compress", "s.pdf"}).status, 0);
  const Outcome o = run({"compress", "s-compressed.pdf"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "zorvia compress: s-compressed.pdf: This PDF is already as small as it gets: nothing "
            "was changed.\n");
  EXPECT_EQ(names(), (Lines{"s-compressed.pdf", "s.pdf"}));
}

// Two different failures: a folder that cannot be used at all is reported under its own name,
// while a folder that refuses the write is reported under the name of the input.
TEST_F(Zorvia, MissingOrUnwritableOutputFolder) {
  put("s.pdf", testing::simple_pdf(1));
  put("plain.txt", testing::to_bytes("x"));
  for (const auto& [folder, reason] : {std::pair{"absent", "No such file or directory"},
                                       std::pair{"plain.txt", "Not a directory"}}) {
    const Outcome o = run({"extract-text", "--output", folder, "s.pdf"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, std::string("zorvia extract-text: ") + folder +
                         ": The output folder can’t be used: " + reason + "\n");
  }

  // Mode 0555 lets the folder be entered but not written. Root would ignore that, so the run is
  // unprivileged, and the input is made readable for the other user.
  fs::create_directory(dir_ / "locked");
  ::chmod((dir_ / "locked").c_str(), 0555);
  ::chmod((dir_ / "s.pdf").c_str(), 0644);
  const Outcome o = run({"compress", "-o", "locked", "s.pdf"}, {.unprivileged = true});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "zorvia compress: s.pdf: Couldn’t write into the folder “locked”: Permission denied\n");
  EXPECT_TRUE(names("locked").empty());
}

TEST_F(Zorvia, NonPdfAndDamagedInputsFailAloneWhileOthersAreWritten) {
  put("good.pdf", testing::simple_pdf(2));
  put("notes.txt", testing::to_bytes("plain text"));
  put("broken.pdf", testing::truncated(testing::simple_pdf(2), 200));
  // Holds a valid PDF, so only its name, a lone extension, can be the reason for refusing it.
  put(".pdf", testing::simple_pdf(1));
  // The order differs from that of the error lines below: names that are refused come first
  // (notes.txt, .pdf), then the files that fail when read (broken.pdf, missing.pdf). The good file
  // is last, so its result shows that the failures before it did not stop the run.
  const Outcome o = run({"compress", "notes.txt", "broken.pdf", "missing.pdf", ".pdf", "good.pdf"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "./good-compressed.pdf\n");
  std::istringstream err(o.err);
  Lines lines;
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << o.err;
  EXPECT_EQ(lines[0], "zorvia compress: notes.txt: Select one or more PDFs.");
  EXPECT_EQ(lines[1], "zorvia compress: .pdf: Select one or more PDFs.");
  EXPECT_EQ(lines[2], "zorvia compress: broken.pdf: The PDF is damaged or can’t be read.");
  EXPECT_EQ(lines[3], "zorvia compress: missing.pdf: No such file or directory");

  const Outcome es = run({"extract-text", "notes.txt", "good.pdf"}, {.lang = "es_ES.UTF-8"});
  EXPECT_EQ(es.status, 1);
  EXPECT_EQ(es.out, "./good.txt\n");
  EXPECT_EQ(es.err, "zorvia extract-text: notes.txt: Selecciona uno o más PDF.\n");
  // The suffix of the output name is translated too, so scripts cannot count on "-compressed" in
  // each language.
  EXPECT_EQ(run({"compress", "good.pdf"}, {.lang = "es_ES.UTF-8"}).out, "./good-comprimido.pdf\n");
}

// Two ways to pass such a file: after --, which ends the options, or with ./ in front. The printed
// result starts with ./ as well, so it can be handed to another command as it is.
TEST_F(Zorvia, FilesWhoseNamesStartWithADash) {
  put("-report.pdf", testing::simple_pdf(2));
  Outcome o = run({"extract-text", "--", "-report.pdf"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "./-report.txt\n");
  o = run({"compress", "./-report.pdf"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "./-report-compressed.pdf\n");
}

// The byte E9 alone is not UTF-8. Messages show U+FFFD (EF BF BD) in its place, but the file on
// disk keeps the original byte, so the printed path is not the exact name. The second argument
// does not exist; its extension refuses it before anyone looks for it.
TEST_F(Zorvia, NamesThatAreNotUtf8) {
  put("caf\xe9.pdf", testing::simple_pdf(1));
  const Outcome o = run({"extract-text", "caf\xe9.pdf", "gon\xe9.txt"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "./caf\xEF\xBF\xBD.txt\n");
  EXPECT_EQ(o.err, "zorvia extract-text: gon\xEF\xBF\xBD.txt: Select one or more PDFs.\n");
  EXPECT_TRUE(fs::exists(dir_ / "caf\xe9.txt"));
}

TEST_F(Zorvia, MergeJoinsInCommandLineOrder) {
  put("a.pdf", testing::simple_pdf(1));
  put("b.pdf", testing::simple_pdf(2));
  Outcome o = run({"merge", "b.pdf", "a.pdf"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "./merged.pdf\n");
  const auto info = testing::run_command("pdfinfo '" + (dir_ / "merged.pdf").string() + "'");
  // Two pages of b.pdf and one of a.pdf.
  EXPECT_NE(info.output.find("Pages:           3"), std::string::npos) << info.output;

  // Too few files is a failure of the job, status 1, and not a usage mistake with status 2.
  o = run({"merge", "a.pdf"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "zorvia merge: Select at least two PDFs to merge them.\n");
  // Merging is all or nothing: each unreadable input gets its line, then a last line without a
  // file name says that no result was made, although a.pdf could be read.
  o = run({"merge", "a.pdf", "missing.pdf", "gone.pdf"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "zorvia merge: missing.pdf: No such file or directory\n"
            "zorvia merge: gone.pdf: No such file or directory\n"
            "zorvia merge: Nothing was combined.\n");
  // Only the first merge left a file; the failed ones made neither merged (2).pdf nor anything
  // temporary.
  EXPECT_EQ(names(), (Lines{"a.pdf", "b.pdf", "merged.pdf"}));
}

TEST_F(Zorvia, ToImagesWritesAFolderOfPagesAndNeverReusesIt) {
  // The program loads the renderer from the folder set at configuration time. If that is not the
  // one of this build, the test would judge another library or none.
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
  // The numbers have no leading zeros, so the expected list is sorted as text like the result of
  // names(): page-10.png comes before page-2.png.
  for (int i = 1; i <= 17; ++i) pages.push_back("page-" + std::to_string(i) + ".png");
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(names("report-images"), pages);
  const std::string png = read_file(dir_ / "report-images" / "page-17.png");
  // A PNG starts with 8 bytes of signature, 4 of length, 4 of chunk type, then 4 each for width
  // and height: 24 in all.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The width is big-endian in bytes 16 to 19, and the low two are enough here: 4 * 256 + 251 =
  // 1275, the 8.5 inches of a letter page at 150 dpi.
  EXPECT_EQ(static_cast<unsigned char>(png[18]) << 8 | static_cast<unsigned char>(png[19]), 1275);

  put("one.pdf", testing::simple_pdf(1));
  // An empty folder with the expected name is still left alone, and the pages go to "one-images
  // (2)".
  fs::create_directory(dir_ / "one-images");
  o = run({"to-images", "bad.pdf", "one.pdf"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "./one-images (2)\n");
  EXPECT_EQ(names("one-images (2)"), Lines{"page-1.png"});
  EXPECT_TRUE(o.err.starts_with("zorvia to-images: bad.pdf: ")) << o.err;
  // One line for the bad file and none for the good one.
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_FALSE(fs::exists(dir_ / "bad-images"));
}

// The renderer the program loads is the one this build made.
bool renders() {
  // Compared as std::string because comparing two string literals would compare their addresses.
  return std::string(ZV_BUILT_PDFIUM_DIR) == ZV_CONFIGURED_PDFIUM_DIR;
}

// The words of a failure line in one interface language; the system's
// reasons come from the C library's translations.
struct FailureTexts {
  // Serves both as the LANG value of the run and as the mark by which the test picks the quotation
  // marks and folder names of the language.
  const char* lang;
  // All the texts have the same type, so the test can choose one with a pointer to member.
  std::string protection, damaged, not_found, is_folder, not_regular, too_large, nothing_combined;
  // The first three are beginnings of a sentence; tail() in the test supplies the folder or the
  // reason that follows.
  std::string unusable_folder, create_folder, write_folder, permission;
};

// Also used by the memory tests further down, which run in the default language only.
const FailureTexts kEnglish{
    .lang = "C.UTF-8",
    .protection =
        "This PDF is protected. Remove its protection with “Remove PDF password” in the "
        "Zorvia window first.",
    .damaged = "The PDF is damaged or can’t be read.",
    .not_found = "No such file or directory",
    .is_folder = "Is a directory",
    .not_regular = "This isn’t a regular file (it may be a device or a pipe).",
    .too_large = "The file is too large to be read on this computer.",
    .nothing_combined = "Nothing was combined.",
    .unusable_folder = "The output folder can’t be used: ",
    .create_folder = "Couldn’t create the folder ",
    .write_folder = "Couldn’t write into the folder ",
    .permission = "Permission denied",
};
// The wording of the system's reasons needs the es_ES locale and the C library's Spanish messages
// on the machine; without them these comparisons fail.
const FailureTexts kSpanish{
    .lang = "es_ES.UTF-8",
    .protection =
        "Este PDF está protegido. Quítale antes la protección con «Quitar contraseña del "
        "PDF» en la ventana de Zorvia.",
    .damaged = "El PDF está dañado o no se puede leer.",
    .not_found = "No existe el fichero o el directorio",
    .is_folder = "Es un directorio",
    .not_regular = "No es un archivo normal (puede ser un dispositivo o una tubería).",
    .too_large = "El archivo es demasiado grande para leerlo en este equipo.",
    .nothing_combined = "No se ha unido nada.",
    .unusable_folder = "No se puede usar la carpeta de salida: ",
    .create_folder = "No se pudo crear la carpeta ",
    .write_folder = "No se pudo escribir en la carpeta ",
    .permission = "Permiso denegado",
};

// Every failure line names the command, the file (input or output folder)
// and the reason, in the user's language; a protected input names the tool
// that removes the protection; special files are refused without waiting
// or reading; the exit status stays 1.
TEST_F(Zorvia, FailuresNameTheCommandTheFileAndTheReason) {
  const fs::path good = put("good.pdf", testing::simple_pdf(2));
  // The first three characters name the file: "256 --" gives owner-256.pdf and "128 --use-aes=n
  // --" gives owner-128.pdf. The latter uses RC4, which qpdf writes only with --allow-weak-crypto.
  // The user password is empty, so both open without one.
  for (const char* cipher : {"256 --", "128 --use-aes=n --"}) {
    const std::string name = std::string("owner-") + std::string(cipher).substr(0, 3) + ".pdf";
    const auto made =
        testing::run_command("qpdf --allow-weak-crypto --encrypt '' owner " + std::string(cipher) +
                             " '" + good.string() + "' '" + (dir_ / name).string() + "'");
    ASSERT_EQ(made.status, 0) << made.output;
  }
  put("broken.pdf", testing::truncated(testing::simple_pdf(2), 200));
  put("page.pdf", testing::bulky_page_pdf(testing::BulkyPage::NotADictionary));
  // A folder, a pipe and a device, all with the extension .pdf so that they get past the check of
  // the name. Opening a pipe without a writer would normally wait, and /dev/zero never ends, so a
  // plain read of either would hang the run.
  fs::create_directory(dir_ / "d.pdf");
  ASSERT_EQ(::mkfifo((dir_ / "f.pdf").c_str(), 0666), 0);
  fs::create_symlink("/dev/zero", dir_ / "z.pdf");
  fs::create_directory(dir_ / "locked");
  ::chmod((dir_ / "locked").c_str(), 0555);

  using T = FailureTexts;
  // One table serves both languages, since each reason is a pointer to a member of FailureTexts.
  // An empty name makes a line about the command alone, such as "zorvia merge: Nothing was
  // combined."
  const struct {
    std::vector<std::string> args;
    // Lines after "zorvia COMMAND: ", as NAME and the reason's words.
    std::vector<std::pair<std::string, std::string T::*>> lines;
    // Cases with this flag are passed over when the program would load a renderer from elsewhere;
    // the others still run.
    bool needs_renderer = false;
    bool unprivileged = false;
  } cases[] = {
      {{"compress", "owner-256.pdf", "owner-128.pdf"},
       {{"owner-256.pdf: ", &T::protection}, {"owner-128.pdf: ", &T::protection}}},
      {{"compress", "broken.pdf"}, {{"broken.pdf: ", &T::damaged}}},
      {{"extract-text", "broken.pdf"}, {{"broken.pdf: ", &T::damaged}}},
      {{"to-images", "broken.pdf"}, {{"broken.pdf: ", &T::damaged}}, true},
      // A page the tree holds that the renderer cannot load is damage too.
      {{"to-images", "page.pdf"}, {{"page.pdf: ", &T::damaged}}, true},
      {{"merge", "good.pdf", "broken.pdf"},
       {{"broken.pdf: ", &T::damaged}, {"", &T::nothing_combined}}},
      {{"compress", "missing.pdf", "d.pdf"},
       {{"missing.pdf: ", &T::not_found}, {"d.pdf: ", &T::is_folder}}},
      {{"compress", "f.pdf", "z.pdf"},
       {{"f.pdf: ", &T::not_regular}, {"z.pdf: ", &T::not_regular}}},
      {{"extract-text", "f.pdf", "z.pdf"},
       {{"f.pdf: ", &T::not_regular}, {"z.pdf: ", &T::not_regular}}},
      {{"to-images", "f.pdf", "z.pdf"},
       {{"f.pdf: ", &T::not_regular}, {"z.pdf: ", &T::not_regular}}},
      {{"merge", "z.pdf", "f.pdf", "good.pdf"},
       {{"z.pdf: ", &T::not_regular}, {"f.pdf: ", &T::not_regular}, {"", &T::nothing_combined}}},
      {{"compress", "-o", "nowhere", "good.pdf"}, {{"nowhere: ", &T::unusable_folder}}},
      {{"to-images", "-o", "/proc", "good.pdf"}, {{"good.pdf: ", &T::create_folder}}, true},
      {{"compress", "-o", "locked", "good.pdf"}, {{"good.pdf: ", &T::write_folder}}, false, true},
  };
  for (const FailureTexts& texts : {kEnglish, kSpanish}) {
    // What follows a sentence that leads to a folder or a reason.
    const bool es = std::string(texts.lang) == kSpanish.lang;
    // The folder name in the message is the one the program would have made, and its suffix is
    // translated.
    const std::string images = es ? "good-imágenes" : "good-images";
    // Gives the end of a line whose text is only the start of a sentence; for the complete texts
    // it is empty.
    auto tail = [&](std::string T::*words) -> std::string {
      if (words == &T::unusable_folder) return texts.not_found;
      // /proc takes no new folders, not even from root, and the system's reason is "No such file
      // or directory" and not a lack of permission.
      if (words == &T::create_folder) {
        return (es ? "«/proc/" + images + "»: " : "“/proc/" + images + "”: ") + texts.not_found;
      }
      if (words == &T::write_folder) {
        return (es ? std::string("«locked»: ") : "“locked”: ") + texts.permission;
      }
      return "";
    };
    for (const auto& c : cases) {
      // Continues and does not skip the test, so that the cases without a renderer still count.
      if (c.needs_renderer && !renders()) continue;
      const Outcome o = run(c.args, {.lang = texts.lang, .unprivileged = c.unprivileged});
      std::string expected;
      for (const auto& [name, words] : c.lines) {
        // For the last case in English this joins "zorvia compress: ", "good.pdf: ", "Couldn’t
        // write into the folder " and "“locked”: Permission denied".
        expected += "zorvia " + c.args[0] + ": " + name + texts.*words + tail(words) + "\n";
      }
      EXPECT_EQ(o.status, 1) << texts.lang << " " << c.args[1];
      EXPECT_EQ(o.out, "") << texts.lang << " " << c.args[1];
      EXPECT_EQ(o.err, expected) << texts.lang;
    }
  }
  EXPECT_TRUE(names("locked").empty());
  // The failure under /proc must not make the program fall back to the folder of the input.
  EXPECT_FALSE(fs::exists(dir_ / "good-images"));
}

// Only the compacting re-save refuses a PDF with an owner password alone:
// it opens without a password everywhere, and the other commands read it.
TEST_F(Zorvia, OwnerPasswordAloneIsReadByTheReadingCommands) {
  const fs::path good = put("good.pdf", testing::simple_pdf(2));
  // An empty user password and the owner password "owner". The test above has compress refuse such
  // a file.
  const auto made = testing::run_command("qpdf --encrypt '' owner 256 -- '" + good.string() +
                                         "' '" + (dir_ / "owner.pdf").string() + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  Outcome o = run({"extract-text", "owner.pdf"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "./owner.txt\n");
  o = run({"merge", "owner.pdf", "good.pdf"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "./merged.pdf\n");
}

// A file larger than the machine could hold is refused from its size: a
// sparse one costs nothing to make and would take all memory to read.
TEST_F(Zorvia, FileLargerThanMemoryIsRefusedUnread) {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  ASSERT_GT(pages, 0);
  // One page more than the physical memory: with 8 GiB and pages of 4096 bytes that is 8589938688
  // bytes. The cast comes first so that the product is computed as off_t.
  const auto size = static_cast<off_t>(pages) * page_size + page_size;
  const fs::path huge = dir_ / "huge.pdf";
  const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate() sets the size without writing data. The result is kept so that the descriptor is
  // closed before a possible skip.
  const bool sparse = ::ftruncate(fd, size) == 0;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "this file system makes no sparse file of " << size << " bytes";
  // For merge the same file is given twice and reported twice: the lines go by argument, not by
  // distinct file.
  for (const auto& [args, lines] :
       {std::pair{Lines{"extract-text", "huge.pdf"},
                  "zorvia extract-text: huge.pdf: " + kEnglish.too_large + "\n"},
        std::pair{Lines{"compress", "huge.pdf"},
                  "zorvia compress: huge.pdf: " + kEnglish.too_large + "\n"},
        std::pair{Lines{"merge", "huge.pdf", "huge.pdf"},
                  "zorvia merge: huge.pdf: " + kEnglish.too_large +
                      "\nzorvia merge: huge.pdf: " + kEnglish.too_large +
                      "\nzorvia merge: " + kEnglish.nothing_combined + "\n"}}) {
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, lines);
  }
}

// A file the process has no memory for fails alone, with its name and the
// reason, and the run goes on with the next.
TEST_F(Zorvia, RunningOutOfMemoryFailsOneFileAlone) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer maps more than any memory limit allows";
#else
  constexpr off_t kSize = off_t{3} << 29;  // 1.5 GiB, read whole under a 600 MB limit
  // Runs only if half the physical memory is more than 1.5 GiB. A machine with 3 GiB or less is
  // skipped; one with 8 GiB compares 4 GiB and goes on. Otherwise the answer could be the "too
  // large" text of the test above and not the failed allocation wanted here.
  if (static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
          static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE)) / 2 <=
      static_cast<std::uint64_t>(kSize)) {
    GTEST_SKIP() << "too little memory here: the file would be refused from its size";
  }
  const int fd = ::open((dir_ / "big.pdf").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const bool sparse = ::ftruncate(fd, kSize) == 0;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "this file system makes no sparse file of " << kSize << " bytes";
  put("s.pdf", testing::simple_pdf(1));
  const std::string no_memory = "There isn’t enough memory to finish.";
  // The limit is 629145600 bytes, less than half of the file's 1610612736. The big file comes
  // first, so the text of s.pdf proves that the process recovered and went on.
  Outcome o = run({"extract-text", "big.pdf", "s.pdf"}, {.memory_limit = 600u << 20});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "./s.txt\n");
  EXPECT_EQ(o.err, "zorvia extract-text: big.pdf: " + no_memory + "\n");
  // Merge needs all its inputs, so here the one failure ends the job with nothing written,
  // although s.pdf was fine.
  o = run({"merge", "s.pdf", "big.pdf"}, {.memory_limit = 600u << 20});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "zorvia merge: big.pdf: " + no_memory +
                       "\nzorvia merge: " + kEnglish.nothing_combined + "\n");
#endif
}

// Past the file size limit a write fails with its reason instead of ending
// the process, and nothing partial is left: no temporary file, no empty
// folder of page images.
TEST_F(Zorvia, FileSizeLimitLeavesNothingPartial) {
  // Enough pages for the compressed result to pass 8192 bytes. Crossing the limit raises SIGXFSZ,
  // which ends a process by default and would give status -1; status 1 with "File too large" shows
  // that the write returned an error and was handled.
  put("big.pdf", testing::simple_pdf(300));
  Outcome o = run({"compress", "big.pdf"}, {.file_size_limit = 8192});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "zorvia compress: big.pdf: Couldn’t write into the folder “.”: File too large\n");
  EXPECT_EQ(names(), Lines{"big.pdf"});
  // Returns and does not skip, so the checks of compress above still count as a passed test.
  if (!renders()) return;
  // Below what any page image of a letter page at 150 dpi takes (deflate
  // keeps at least a byte of every kilobyte of its 2 MB of pixels), so the
  // first image fails and leaves the folder empty.
  o = run({"to-images", "big.pdf"}, {.file_size_limit = 1024});
  // The message names ./big-images, a folder the run had made itself; the listing below shows that
  // it was removed again.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "zorvia to-images: big.pdf: Couldn’t write into the folder “./big-images”: File too "
            "large\n");
  EXPECT_EQ(names(), Lines{"big.pdf"});
}

// Pages the renderer could not be handed as they are still give their image:
// a Type 3 glyph that draws itself (cairo's recursion overflowed the stack),
// saves nested far past the renderer's bound, annotation lists of megabytes
// (poppler refused the page) and a loop in the page tree (poppler counted a
// page the tree does not hold).
TEST_F(Zorvia, ToImagesDrawsPagesThatWouldOverwhelmTheRenderer) {
  if (!renders()) GTEST_SKIP() << "the program looks for the renderer elsewhere";
  using testing::BulkyPage;
  put("glyph.pdf", testing::self_drawing_type3_pdf(false));
  put("form.pdf", testing::self_drawing_type3_pdf(true));
  // 100000 times "q " is 200000 bytes of saved graphics states that are not restored. The small
  // blue rectangle after them is drawn at that depth.
  std::string saves;
  for (int i = 0; i < 100000; ++i) saves += "q ";
  put("saves.pdf", testing::raw_pages({testing::RawPage(saves + "0 0 1 rg 0 0 9 9 re f")}).build());
  put("refs.pdf", testing::bulky_page_pdf(BulkyPage::AnnotationReferences));
  put("direct.pdf", testing::bulky_page_pdf(BulkyPage::DirectAnnotations));
  put("loop.pdf", testing::bulky_page_pdf(BulkyPage::TreeLoop));
  // All six go through one process, so a crash on any of them would also lose the status and the
  // pages of those after it.
  Outcome o = run(
      {"to-images", "glyph.pdf", "form.pdf", "saves.pdf", "refs.pdf", "direct.pdf", "loop.pdf"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "./glyph-images\n./form-images\n./saves-images\n./refs-images\n./direct-images\n"
            "./loop-images\n");
  for (const char* folder :
       {"glyph-images", "form-images", "saves-images", "refs-images", "direct-images"}) {
    EXPECT_EQ(names(folder), Lines{"page-1.png"}) << folder;
  }
  // Checked apart from the others because this document gives two images.
  EXPECT_EQ(names("loop-images"), (Lines{"page-1.png", "page-2.png"}));
}

// Without a session bus the notification is skipped; with one, the run still
// ends normally.
TEST_F(Zorvia, NotifyNeverChangesTheOutcome) {
  put("s.pdf", testing::simple_pdf(1));
  // x.txt does not exist but is refused by its name, which fixes the status at 1. The bus address
  // that run() sets leads nowhere, and that must add neither a line nor another status.
  Outcome o = run({"extract-text", "--notify", "s.pdf", "x.txt"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "./s.txt\n");
  EXPECT_EQ(o.err, "zorvia extract-text: x.txt: Select one or more PDFs.\n");
  // The second half runs only where the tool is installed. dbus-run-session starts a bus of its
  // own, gives its address to the program in place of the one from run(), and passes on the exit
  // status.
  if (testing::run_command("command -v dbus-run-session").status == 0) {
    o = run({"extract-text", "--notify", "s.pdf"}, {.wrapper = {"dbus-run-session", "--"}});
    EXPECT_EQ(o.status, 0) << o.err;
    // The number comes from the s.txt of the first run.
    EXPECT_EQ(o.out, "./s (2).txt\n");
  }
}

}  // namespace
}  // namespace zv
