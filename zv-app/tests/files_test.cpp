/*
 * Exercises the display names of paths and the reading and writing of real files in a temporary
 * directory. The plain tests call the code directly on the test's own thread, while the last one
 * awaits the same work from a coroutine driven by the main loop. Error sentences are compared
 * whole, so the tests that check them set the language to English first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "zvapp/files/read_write.h"
#include "zvlogic/i18n.h"
#include "zvtest/main_loop.h"
#include "zvtest/temp_dir.h"

namespace zv::files {
namespace {

using zv::testing::TempDir;
using JobTest = zv::testing::MainLoopTest;

// Asks the system for its wording at run time, so the expectation holds whatever the C library or
// locale says.
std::string os_text(int err) {
  return std::error_code(err, std::system_category()).message();
}

TEST(FilesDisplayName, LastComponentOrThePath) {
  // A trailing slash is dropped, so "/home/ana/" gives "ana", while "/" and "a/.." come back
  // whole. Each byte that isn't valid UTF-8 becomes its own U+FFFD: two bad bytes, two marks.
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ana/informe.pdf", "informe.pdf"},
      {"informe.pdf", "informe.pdf"},
      {"/home/ana/", "ana"},
      {"/", "/"},
      {"a/..", "a/.."},
      {"/tmp/bad\xff\xfename.pdf", "bad\ufffd\ufffdname.pdf"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(display_name(path), name) << path;
}

TEST(FilesRead, WholeFilesInOrderOrTheFirstError) {
  i18n::init_language("en");
  TempDir dir;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is read.
  std::ofstream(dir.path() / "a.pdf") << "uno";
  std::ofstream(dir.path() / "b.pdf") << "";
  auto both = read_files_now({dir.path() / "a.pdf", dir.path() / "b.pdf"});
  ASSERT_TRUE(both.has_value()) << both.error();
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].display_name, "a.pdf");
  EXPECT_EQ((*both)[0].contents, (Bytes{'u', 'n', 'o'}));
  EXPECT_TRUE((*both)[1].contents.empty());
  EXPECT_TRUE(read_files_now({}).value().empty());

  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  // The sentence names the file, apart from the text around it; the
  // system's own text follows where the system gave the error.
  auto named = [](const std::string& name, const std::string& why) {
    return "“\u2068" + name + "\u2069”: " + why;
  };
  const std::string folder = "This is a folder, not a file.";
  const std::string not_regular = "This isn’t a regular file (it may be a device or a pipe).";
  struct Case {
    std::filesystem::path path;
    std::string error;
  };
  const Case cases[] = {
      {dir.path() / "missing.pdf",
       named("missing.pdf",
             "The file or folder doesn’t exist (it may have been moved or deleted).\n"
             "System message: \u2068" +
                 os_text(ENOENT) + "\u2069")},
      {"/", named("/", folder)},
      {dir.path(), named(dir.path().filename().string(), folder)},
      {dir.path() / "fifo", named("fifo", not_regular)},  // never waits for a writer
      {"/dev/zero", named("zero", not_regular)},          // never ends
  };
  for (const Case& c : cases) {
    // The readable file comes first, so a failure on the second must discard what was already
    // read.
    auto r = read_files_now({dir.path() / "a.pdf", c.path});
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
  // A file past the caller's size is refused; one of exactly that size is read.
  auto capped = read_files_now({dir.path() / "a.pdf"}, 2);
  // a.pdf holds the three bytes of "uno": a limit of 2 is one short, 3 fits exactly.
  ASSERT_FALSE(capped.has_value());
  EXPECT_EQ(capped.error(), named("a.pdf", "The file is too large to be read on this computer."));
  EXPECT_TRUE(read_files_now({dir.path() / "a.pdf"}, 3).has_value());
}

TEST_F(JobTest, ReadAndWriteOnAWorker) {
  i18n::init_language("en");
  TempDir dir;
  std::ofstream(dir.path() / "in.txt") << "hola";
  // The outer optional tells a step that was never reached from one that finished with an error.
  std::optional<std::expected<void, std::string>> written, failed;
  std::optional<std::expected<std::vector<ReadFile>, std::string>> read;
  bool resumed_on_loop = false;
  // Built out here: GCC 12 cannot keep a braced list alive across co_await.
  std::vector<std::filesystem::path> both = {dir.path() / "in.txt", dir.path() / "out.txt"};
  const Bytes xy = {'x', 'y'};
  task::spawn([&, this]() -> task::Task<void> {
    // This must finish before the read below, which takes out.txt as its second file.
    written = co_await write_file(dir.path() / "out.txt", xy);
    failed = co_await write_file(dir.path() / "..", Bytes{});
    read = co_await read_files(both);
    // Evaluated after the last co_await, so it records the thread on which the coroutine was
    // resumed.
    resumed_on_loop = on_loop_thread();
    // Comes last, so the loop isn't told to stop before all the results are stored.
    quit();
  });
  ASSERT_TRUE(run());
  ASSERT_TRUE(written && failed && read);
  EXPECT_TRUE(written->has_value());
  ASSERT_FALSE(failed->has_value());
  EXPECT_EQ(failed->error(), "The chosen path doesn’t name a file.");
  EXPECT_TRUE(resumed_on_loop);
  ASSERT_TRUE(read->has_value()) << read->error();
  // The first star opens the optional, the second the expected.
  EXPECT_EQ((**read)[0].contents, (Bytes{'h', 'o', 'l', 'a'}));
  EXPECT_EQ((**read)[1].contents, (Bytes{'x', 'y'}));
}

}  // namespace
}  // namespace zv::files
