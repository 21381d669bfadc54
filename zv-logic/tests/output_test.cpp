/*
 * Checks how output files get their names and reach the disk, from a single write up to split
 * parts and exported page images. Tests that touch the disk work in a temporary folder and compare
 * its whole listing, so a leftover temporary file fails them as surely as a wrong name. Where a
 * test needs a process limit or fewer rights, the call runs in a death-test child: the child
 * reports through its exit code, and the parent then looks at the same folder. The page image
 * tests also need the renderer's path in the environment, which their fixture sets first.
 */
#include "zvlogic/tools/output.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include "zvtest/temp_dir.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "zvtest/pdf_fixtures.h"

namespace zv::tools {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// a missing file shows up as a failed comparison.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The iterators do not convert to uint8_t, so the braces pick the range constructor and not a list
// of two elements.
std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// Case is ignored, so "report.PDF" and "x.PdF" both lose four characters. ".pdf" stays whole
// because nothing would be left of it, and "pdf" has no dot to cut at.
TEST(StripPdfExtension, OnlyAFinalPdfWithSomethingBeforeIt) {
  EXPECT_EQ(strip_pdf_extension("report.PDF"), "report");
  EXPECT_EQ(strip_pdf_extension("a.pdf"), "a");
  EXPECT_EQ(strip_pdf_extension(".pdf"), ".pdf");
  EXPECT_EQ(strip_pdf_extension("a.pdf.txt"), "a.pdf.txt");
  EXPECT_EQ(strip_pdf_extension("x.PdF"), "x");
  EXPECT_EQ(strip_pdf_extension("pdf"), "pdf");
}

// The number goes before the last dot only, so "archive.tar.gz" becomes "archive.tar (2).gz". The
// dot that opens ".hidden" does not start an extension, and the number goes at the end.
TEST(UniqueOutputPath, NumbersBeforeTheLastExtension) {
  TempDir dir;
  const struct {
    const char* name;
    const char* second;
  } cases[] = {
      {"report-compressed.pdf", "report-compressed (2).pdf"},
      {"page-1.png", "page-1 (2).png"},
      {"scan-images", "scan-images (2)"},
      {".hidden", ".hidden (2)"},
      {"archive.tar.gz", "archive.tar (2).gz"},
  };
  // Asked first while the name is free, then again once touch has created it. The cases share no
  // names, so one folder serves them all.
  for (const auto& c : cases) {
    EXPECT_EQ(unique_output_path(dir.path(), c.name), dir.path() / c.name);
    dir.touch(c.name);
    EXPECT_EQ(unique_output_path(dir.path(), c.name), dir.path() / c.second) << c.name;
  }
  dir.touch("out.pdf");
  dir.touch("out (2).pdf");
  EXPECT_EQ(unique_output_path(dir.path(), "out.pdf"), dir.path() / "out (3).pdf");
  // An empty folder gives the bare relative name. This looks in the working directory, so it holds
  // as long as no x.txt lies there.
  EXPECT_EQ(unique_output_path("", "x.txt"), fs::path("x.txt"));
}

// A dangling link still occupies its name; it must not be reused or stall
// the writer.
TEST(WriteNewFile, DanglingSymbolicLinkCountsAsTaken) {
  TempDir dir;
  // The target is never created, so a check that follows links would call the name free.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "out.pdf");
  EXPECT_EQ(unique_output_path(dir.path(), "out.pdf"), dir.path() / "out (2).pdf");
  auto written = write_new_file(dir.path(), "out.pdf", bytes("data"));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, dir.path() / "out (2).pdf");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "out.pdf"));
  // Writing through the link would have created its target.
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_EQ(read(*written), "data");
}

TEST(WriteNewFile, RepeatedWritesNeverReplaceAndLeaveNoTemporaryFiles) {
  TempDir dir;
  for (int i = 0; i < 3; ++i) {
    auto written = write_new_file(dir.path(), "out.pdf", bytes("v" + std::to_string(i)));
    ASSERT_TRUE(written) << written.error().message;
  }
  // The list is in byte order, where a space sorts before a dot, so the numbered names come before
  // "out.pdf".
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"out (2).pdf", "out (3).pdf", "out.pdf"}));
  EXPECT_EQ(read(dir.path() / "out.pdf"), "v0");
  EXPECT_EQ(read(dir.path() / "out (3).pdf"), "v2");
}

TEST(WriteNewFile, PermissionsFollowTheUmask) {
  TempDir dir;
  // The umask belongs to the whole process, so it is put back right after the call, before an
  // assertion can leave the test.
  const mode_t old = ::umask(022);
  auto written = write_new_file(dir.path(), "a.txt", bytes("x"));
  ::umask(old);
  ASSERT_TRUE(written);
  struct stat st {};
  ASSERT_EQ(::stat(written->c_str(), &st), 0);
  // 0666 without the bits of 022 is 0644. A temporary file made with mode 0600 and merely renamed
  // would fail here.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(WriteNewFile, MissingFolderFailsAtOnceWithTheSystemMessage) {
  TempDir dir;
  // No number added to the name could help when the folder itself is missing, so the error has to
  // come back and not lead to further tries.
  auto written = write_new_file(dir.path() / "absent", "a.pdf", bytes("x"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(written.error().message, "No such file or directory (os error 2)");
}

TEST(WriteNewFile, EmptyContentIsAFile) {
  TempDir dir;
  auto written = write_new_file(dir.path(), "empty.txt", {});
  ASSERT_TRUE(written);
  EXPECT_EQ(fs::file_size(*written), 0u);
}

// Writers racing for one name each get their own file.
TEST(WriteNewFile, ConcurrentWritersGetDistinctNames) {
  TempDir dir;
  constexpr int kWriters = 8;
  std::vector<std::thread> threads;
  // Sized before the threads start, and thread i writes slot i only, so no lock is needed.
  std::vector<std::string> results(kWriters);
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      auto written = write_new_file(dir.path(), "same.pdf", bytes(std::to_string(i)));
      // A failed write leaves its slot empty, which the comparison after the join reports.
      if (written) results[i] = read(*written);
    });
  }
  for (auto& t : threads) t.join();
  // Eight entries for eight writers means that no name was shared and no temporary file was left.
  EXPECT_EQ(dir.names().size(), static_cast<std::size_t>(kWriters));
  // Which writer gets which number is open, so the contents are sorted first. Text order matches
  // number order only while the values have one digit, that is up to ten writers.
  std::sort(results.begin(), results.end());
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(results[i], std::to_string(i));
}

// A full disk, in a child process: the size limit fails the write halfway.
// Nothing may stay behind, neither under the output name nor hidden.
TEST(WriteNewFileDeathTest, FailedWriteLeavesNoFile) {
  TempDir dir;
  // By default SIGXFSZ would kill the child. Ignored, it lets the write that passes 4096 of the
  // 100000 bytes fail with an error code, which the child turns into exit code 0.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto r = write_new_file(dir.path(), "big.pdf", std::vector<std::uint8_t>(100000, 'x'));
        std::exit(!r && r.error().code == std::errc::file_too_large ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(dir.names().empty());
}

// As root, the child drops to an unprivileged user, since root writes anywhere.
TEST(WriteNewFileDeathTest, ReadOnlyFolderFailsWithPermissionDenied) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0555);
  // The group is dropped before the user, because after setuid the process may no longer change
  // its group. Exit code 2 tells a failed drop apart from a wrong result, which is 1.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::exit(2);
        auto r = write_new_file(dir.path(), "a.pdf", bytes("x"));
        std::exit(!r && r.error().message == "Permission denied (os error 13)" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(dir.names().empty());
}

TEST(CreateNewFolder, TakesTheNextFreeNumber) {
  TempDir dir;
  // The second call finds the folder of the first and must not reuse it, even though it is empty.
  auto first = create_new_folder(dir.path(), "report-images");
  auto second = create_new_folder(dir.path(), "report-images");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir.path() / "report-images");
  EXPECT_EQ(*second, dir.path() / "report-images (2)");
  EXPECT_TRUE(fs::is_directory(*second));
}

TEST(WriteSplitParts, NamesCarryThePageRange) {
  TempDir dir;
  std::vector<split_by_size::SplitPart> parts(2);
  parts[0] = {.bytes = bytes("one"), .first_page = 1, .last_page = 3};
  parts[1] = {.bytes = bytes("two"), .first_page = 4, .last_page = 4};
  auto written = write_split_parts(parts, dir.path(), "big");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 2u);
  // Pages 1 to 3 give "p1-3", while a part whose first and last page are both 4 gives just "p4".
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"big-p1-3.pdf", "big-p4.pdf"}));
  EXPECT_EQ(read(dir.path() / "big-p4.pdf"), "two");
  EXPECT_FALSE(write_split_parts(parts, dir.path() / "absent", "big"));
}

// The renderer stand-in built next to the tests.
class ExportPageImages : public ::testing::Test {
 protected:
  // Runs before each test of the fixture and overwrites a value already in the environment.
  void SetUp() override { ::setenv("QUILLET_PDFIUM_PATH", ZV_TEST_PDFIUM_PATH, 1); }
  // Width and height from a PNG's header.
  static std::pair<int, int> png_size(const fs::path& path) {
    const std::string png = read(path);
    // The signature takes 8 bytes, then come the length and type of the first chunk, 4 bytes each.
    // Width therefore starts at 16 and height at 20, and 24 bytes are the least that hold both.
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be32 = [&](std::size_t at) {
      int v = 0;
      // The cast stops bytes from 0x80 up from being sign-extended. For 1275 the bytes are 00 00
      // 04 FB, giving 4 * 256 + 251; a negative FB would spoil the bits above it.
      for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
      return v;
    };
    return {be32(16), be32(20)};
  }
  TempDir dir_;
};

TEST_F(ExportPageImages, RunsOfNeighboursNamedByPageNumber) {
  const auto pdf = testing::simple_pdf(8);
  // Indexes count from 0 and file names from 1: the run 0 to 2 gives p1 to p3, and 7 on its own
  // gives p8.
  const std::uint32_t pages[] = {0, 1, 2, 7};
  auto n = export_page_images(pdf, pages, 150, pdfium::PageImageFormat::Png, dir_.path(), "doc");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(dir_.names(),
            (std::vector<std::string>{"doc-p1.png", "doc-p2.png", "doc-p3.png", "doc-p8.png"}));
  // Letter pages at 150 dpi.
  EXPECT_EQ(png_size(dir_.path() / "doc-p8.png"), (std::pair{1275, 1650}));
}

TEST_F(ExportPageImages, RepeatsAndDescendingOrderAndJpeg) {
  const auto pdf = testing::simple_pdf(6);
  // Index 3 comes twice, so page 4 is exported twice and the second file takes "(2)". 5 before 4
  // must still give p6 and p5.
  const std::uint32_t repeated[] = {3, 3, 5, 4};
  auto n = export_page_images(pdf, repeated, 36, pdfium::PageImageFormat::Jpeg, dir_.path(), "d");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(dir_.names(),
            (std::vector<std::string>{"d-p4 (2).jpg", "d-p4.jpg", "d-p5.jpg", "d-p6.jpg"}));
  // FF D8 opens a JPEG stream, so this checks the content and not only the extension.
  EXPECT_EQ(read(dir_.path() / "d-p6.jpg").substr(0, 2), "\xFF\xD8");
  const std::vector<std::uint32_t> none;
  // No pages is a success with a count of zero, not an error.
  EXPECT_EQ(export_page_images(pdf, none, 72, pdfium::PageImageFormat::Png, dir_.path(), "d"), 0u);
}

TEST_F(ExportPageImages, ErrorsStopTheExportAndKeepEarlierFiles) {
  const auto pdf = testing::simple_pdf(2);
  // Index 0 is exported before index 9 turns out to lie beyond the two pages, and its file stays.
  const std::uint32_t pages[] = {0, 9};
  auto n = export_page_images(pdf, pages, 72, pdfium::PageImageFormat::Png, dir_.path(), "x");
  ASSERT_FALSE(n);
  EXPECT_TRUE(std::holds_alternative<CoreError>(n.error()));
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"x-p1.png"});

  const std::uint32_t first[] = {0};
  n = export_page_images(pdf, first, 72, pdfium::PageImageFormat::Png, dir_.path() / "absent", "x");
  ASSERT_FALSE(n);
  // The error type tells the causes apart: a page that cannot be had gives a CoreError, a folder
  // that cannot be written to an IoError.
  EXPECT_TRUE(std::holds_alternative<IoError>(n.error()));
}

// A bare file name has an empty parent, which unique_output_path accepts as a folder, while the
// root has no parent at all. Trailing slashes and a final "." are passed over to find the name,
// but "a/.." has none.
TEST(PathPieces, LexicalNameAndParent) {
  EXPECT_EQ(file_name_of("a/b/"), "b");
  EXPECT_EQ(file_name_of("a/b/."), "b");
  EXPECT_EQ(file_name_of("x.pdf"), "x.pdf");
  EXPECT_EQ(file_name_of("."), std::nullopt);
  EXPECT_EQ(file_name_of("/"), std::nullopt);
  EXPECT_EQ(file_name_of("a/.."), std::nullopt);
  EXPECT_EQ(parent_of("x.pdf"), fs::path(""));
  EXPECT_EQ(parent_of("/x.pdf"), fs::path("/"));
  EXPECT_EQ(parent_of("dir//sub/x.pdf"), fs::path("dir/sub"));
  EXPECT_EQ(parent_of("/"), std::nullopt);
}

}  // namespace
}  // namespace zv::tools
