/*
 * Checks where settings are kept, that a file is either replaced whole or left as it was, and that
 * reading accepts only regular files within a size limit. The file tests work on real files in a
 * temporary folder, and many end by listing that folder, which shows any temporary file left
 * behind. Failures come from real conditions such as a folder in the way, a missing folder or a
 * size limit. Those that change limits or the user of the process run in a child, and the parent
 * then inspects the files.
 */
#include "zvlogic/storage.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include "zvtest/env_var.h"
#include "zvtest/temp_dir.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zv::storage {
namespace {

namespace fs = std::filesystem;

using testing::EnvVar;
using testing::TempDir;

std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// A file that cannot be opened also reads as an empty string, so an empty result alone does not
// prove that the file exists.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_plain(const fs::path& p, std::string_view s) {
  std::ofstream(p, std::ios::binary) << s;
}

// The mask drops the file type and keeps the permission and special bits. The zeroed struct makes
// a failed stat come out as mode 0.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A relative or empty XDG_CONFIG_HOME counts as unset. HOME is treated differently: empty still
// gives a path, relative to the current folder, and only an unset HOME gives none.
TEST(ConfigDir, XdgWhenAbsoluteElseHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"/x/cfg", "/home/u", fs::path("/x/cfg/zorvia")},
      {"cfg", "/home/u", fs::path("/home/u/.config/zorvia")},
      {"", "/home/u", fs::path("/home/u/.config/zorvia")},
      {nullptr, "/home/u", fs::path("/home/u/.config/zorvia")},
      {"", "", fs::path(".config/zorvia")},
      {"rel", nullptr, std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(config_dir(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST(AtomicWrite, TemporaryNameShape) {
  EXPECT_EQ(detail::temporary_name("presets.json", 4711, 123456789, 0),
            ".presets.json.4711-123456789-0.zorvia-tmp");
}

TEST(AtomicWrite, ReplacesAndKeepsPermissions) {
  TempDir dir;
  const fs::path target = dir.path() / "presets.json";
  ASSERT_TRUE(write_atomic(target, bytes("first")));
  EXPECT_EQ(read(target), "first");
  EXPECT_EQ(mode_of(target), 0644u);

  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(write_atomic(target, bytes("second, longer")));
  EXPECT_EQ(read(target), "second, longer");
  // The new content must take over the mode of the file it replaces, or a file made private would
  // turn back to 0644 on the next save.
  EXPECT_EQ(mode_of(target), 0600u);
  ASSERT_TRUE(write_atomic(target, bytes("")));
  EXPECT_EQ(read(target), "");
  // The read above would also give an empty string for a missing file; this listing shows that the
  // file is there and nothing else is.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"presets.json"});
}

TEST(AtomicWrite, SymbolicLinkStaysALink) {
  TempDir dir;
  const fs::path real = dir.path() / "real.txt";
  const fs::path link = dir.path() / "link.txt";
  write_plain(real, "old");
  ::chmod(real.c_str(), 0640);
  // The link text is relative, so it has to be resolved against the folder of the link, not the
  // current folder of the process.
  fs::create_symlink("real.txt", link);
  ASSERT_TRUE(write_atomic(link, bytes("new")));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(real), "new");
  EXPECT_EQ(mode_of(real), 0640u);

  const fs::path dangling = dir.path() / "dangling";
  // The folder the link points into does not exist. The write must fail there and leave the link,
  // not put a plain file in its place.
  fs::create_symlink("missing/nowhere", dangling);
  auto r = write_atomic(dangling, bytes("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"dangling", "link.txt", "real.txt"}));
}

TEST(AtomicWrite, PathWithoutFileName) {
  TempDir dir;
  for (const fs::path& p : {fs::path("/"), dir.path() / "..", fs::path("..")}) {
    auto r = write_atomic(p, bytes("x"));
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().message, "ruta sin nombre de archivo") << p;
  }
}

TEST(AtomicWrite, BareFileNameUsesTheCurrentFolder) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  auto r = write_atomic("bare.txt", bytes("here"));
  // The current folder belongs to the whole process, so it is put back before any assertion can
  // leave the test and strand the later ones in a temporary folder.
  fs::current_path(before);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(read(dir.path() / "bare.txt"), "here");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"bare.txt"});
}

TEST(AtomicWrite, FailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  // A non-empty folder under the target name: everything works up to the rename.
  const fs::path target = dir.path() / "taken";
  // A file cannot be renamed over a folder, so the failure comes at the last step, when the
  // temporary file is already written and has to be removed.
  fs::create_directory(target);
  write_plain(target / "inside", "keep");
  auto r = write_atomic(target, bytes("data"));
  ASSERT_FALSE(r);
  EXPECT_EQ(read(target / "inside"), "keep");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"taken"});
}

TEST(AtomicWrite, MissingFolderFails) {
  TempDir dir;
  auto r = write_atomic(dir.path() / "no" / "file.json", bytes("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, std::errc::no_such_file_or_directory);
  // The missing parent folder is not created along the way.
  EXPECT_TRUE(dir.names().empty());
}

// A full disk, in a child process: the file size limit makes the write fail
// after the temporary file exists.
TEST(AtomicWriteDeathTest, FullDiskLeavesTheOldFile) {
  TempDir dir;
  const fs::path target = dir.path() / "state";
  write_plain(target, "old content");
  // Ignoring SIGXFSZ turns the signal, which would kill the child, into a write error. With 100000
  // bytes against a limit of 4096 the write breaks off partway. The limit cannot be undone without
  // privilege, hence the child, which exits with 0 only for the expected error code.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto r = write_atomic(target, std::vector<std::uint8_t>(100000, 'x'));
        std::exit(!r && r.error().code == std::errc::file_too_large ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The child worked on the same files, so the parent sees what it left: the old content, and no
  // temporary file beside it.
  EXPECT_EQ(read(target), "old content");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"state"});
}

// A folder the process may not write to; as root, the child drops to an
// unprivileged user first, since root writes anywhere.
TEST(AtomicWriteDeathTest, ReadOnlyFolderFails) {
  TempDir dir;
  const fs::path folder = dir.path() / "locked";
  fs::create_directory(folder);
  write_plain(folder / "file", "old");
  ::chmod(folder.c_str(), 0555);
  ::chmod(dir.path().c_str(), 0755);
  // The group is dropped before the user, since a process that has given up root may no longer
  // change its group. Exit code 2 tells a failed drop from a wrong result, which gives 1. The
  // outer folder was opened to 0755 so that the unprivileged user can reach the locked one.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::exit(2);
        auto r = write_atomic(folder / "file", bytes("new"));
        std::exit(!r && r.error().code == std::errc::permission_denied ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read(folder / "file"), "old");
  EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "file");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Only a regular file is read, never waiting on a pipe or reading a device
// without end, and never past the size asked for, at open or while read.
TEST(ReadRegularFile, RefusesWhatIsNotARegularFileOfTheSizeAsked) {
  TempDir dir;
  const fs::path file = dir.path() / "six";
  write_plain(file, "sixsix");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0666), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero");
  // The limit is inclusive: six bytes pass with 6 and fail with 5. A limit of 0 means no bytes at
  // all, not that there is no limit. The error is a plain errno value, and a folder has its own,
  // apart from the pipe and the device.
  const struct {
    fs::path path;
    std::uint64_t max;
    int err;  // 0: the six bytes
  } cases[] = {
      {file, 6, 0},
      {file, 5, EFBIG},
      {file, 0, EFBIG},
      {dir.path() / "fifo", 1 << 20, EINVAL},
      {dir.path() / "zero", 1 << 20, EINVAL},
      {dir.path(), 1 << 20, EISDIR},
      {dir.path() / "missing", 1 << 20, ENOENT},
  };
  for (const auto& c : cases) {
    const auto got = read_regular_file(c.path, c.max);
    if (c.err == 0) {
      EXPECT_EQ(got, bytes("sixsix")) << c.path << " " << c.max;
    } else {
      EXPECT_EQ(got, std::unexpected(c.err)) << c.path << " " << c.max;
    }
  }
  EXPECT_EQ(read_regular_file(file), bytes("sixsix"));
}

}  // namespace
}  // namespace zv::storage
