/*
 * Reads whole files, replaces files through a temporary sibling, and works out the configuration
 * folder. Replacing a file goes from resolving a link, to splitting the path, to writing and
 * flushing the temporary file, to the rename, so a reader of the target finds either the old
 * content or the new. Failures come back as values: the low-level calls give a bare errno, while
 * write_atomic wraps it in an IoError. The only state shared between calls is the counter used in
 * temporary names.
 */
#include "zvlogic/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "zvcore/posix.h"
#include "zvcore/utf8.h"

namespace zv::storage {
namespace {

// Atomic, so two threads writing the same file at the same nanosecond still get different
// temporary names within this process.
std::atomic<std::uint64_t> g_temp_counter{0};

// Takes the errno as an argument, so it is read before building the message or any clean-up call
// can change it.
IoError os_error(int err) {
  std::error_code code(err, std::system_category());
  return {code, code.message()};
}

// A path split into its last normal component and the folder before it,
// lexically ("a/b/" names "b", "a/." names "a", "a/.." and "/" name nothing).
struct Split {
  std::optional<std::string> name;
  std::string parent;
};

// ".." is not resolved: "/a/../b" gives name "b" and parent "/a/..", while "/b" gives parent "/"
// and a bare "b" gives an empty parent.
Split split_path(const std::string& path) {
  std::vector<std::string_view> parts = detail::normal_components(path);
  Split out;
  if (parts.empty() || parts.back() == "..") return out;
  out.name = std::string(parts.back());
  parts.pop_back();
  if (!path.empty() && path.front() == '/') out.parent = "/";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.parent += '/';
    out.parent += parts[i];
  }
  return out;
}

// Only the part within the current second, below 1000000000: 12.25 s after the epoch gives
// 250000000. A clock set before the epoch gives 0, which keeps the value unsigned.
std::uint64_t wall_nanoseconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1000000000);
}

std::expected<void, IoError> write_and_close(int fd, std::span<const std::uint8_t> bytes,
                                             mode_t mode) {
  // write_all reports 0 when a write accepted nothing; that is no errno, so it gets a generic code
  // and its own text.
  if (auto written = write_all(fd, bytes); !written) {
    if (written.error() != 0) return std::unexpected(os_error(written.error()));
    return std::unexpected(
        IoError{std::make_error_code(std::errc::io_error), "la escritura no aceptó ningún byte"});
  }
  // Set on the open descriptor because the mode given to open is cut by the umask, and before
  // fsync so that the flush follows the change.
  if (posix::retry_eintr([&] { return ::fchmod(fd, mode); }) != 0) {
    return std::unexpected(os_error(errno));
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an incomplete file.
  if (posix::retry_eintr([&] { return ::fsync(fd); }) != 0) return std::unexpected(os_error(errno));
  return {};
}

}  // namespace

std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        posix::retry_eintr([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return std::unexpected(0);
    // A write may take fewer bytes than asked, so the next one starts after those accepted: 100
    // bytes with 60 taken leaves 40 from offset 60.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::optional<std::filesystem::path> config_dir() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative or empty XDG_CONFIG_HOME counts as unset and falls through to HOME.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (home != nullptr) {
    base = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / "zorvia";
}

namespace detail {
// The views point into the caller's text, which must outlive them. "a//./b/" gives "a" and "b";
// ".." is kept.
std::vector<std::string_view> normal_components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string temporary_name(std::string_view file_name, std::uint64_t pid, std::uint64_t nanoseconds,
                           std::uint64_t counter) {
  std::string name = ".";
  name += file_name;
  name += '.';
  name += std::to_string(pid);
  name += '-';
  name += std::to_string(nanoseconds);
  name += '-';
  name += std::to_string(counter);
  name += ".zorvia-tmp";
  return name;
}
}  // namespace detail

std::expected<void, IoError> write_atomic(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes) {
  std::string target = path.native();
  struct stat st {};
  // Renaming onto a link would replace the link itself, so the target becomes the file it leads
  // to. A link that cannot be resolved, such as a dangling one, ends the call with an error.
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr) return std::unexpected(os_error(errno));
    target = real;
    std::free(real);
  }

  mode_t mode = 0644;
  // The mask keeps the setuid, setgid and sticky bits as well as the rwx bits; 0644 stays when
  // there is no file to copy from.
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  const Split split = split_path(target);
  if (!split.name) {
    return std::unexpected(
        IoError{std::make_error_code(std::errc::invalid_argument), "ruta sin nombre de archivo"});
  }
  const std::string folder = split.parent.empty() ? std::string(".") : split.parent;
  // Used only in the temporary name; the rename still goes to the target's own bytes.
  std::string display_name = utf8::encode(utf8::decode(*split.name));
  const std::string temp =
      folder + "/" +
      detail::temporary_name(display_name, static_cast<std::uint64_t>(::getpid()),
                             wall_nanoseconds(), g_temp_counter.fetch_add(1));

  // O_EXCL fails on an existing name instead of overwriting it, and returning here leaves that
  // other file alone. The mode stays 0600 until the content is written.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os_error(errno));
  auto written = write_and_close(fd, bytes, mode);
  ::close(fd);
  // Reached only with the content flushed. Both names are in the same folder, which lets rename
  // swap the file in one step.
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) {
    written = std::unexpected(os_error(errno));
  }
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }

  // Make the rename itself durable; a failure here does not undo the write.
  if (!split.parent.empty()) {
    const int dir = ::open(split.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      posix::retry_eintr([&] { return ::fsync(dir); });
      ::close(dir);
    }
  }
  return {};
}

std::uint64_t whole_read_limit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  // If the system does not tell its memory, the maximum means no limit. Otherwise 1048576 pages of
  // 4096 bytes give 2147483648, half of 4 GiB.
  if (pages <= 0 || page_size <= 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2;
}

std::expected<std::vector<std::uint8_t>, int> read_regular_file(const std::filesystem::path& path) {
  return read_regular_file(path, std::numeric_limits<std::uint64_t>::max());
}

std::expected<std::vector<std::uint8_t>, int> read_regular_file(const std::filesystem::path& path,
                                                                std::uint64_t max_bytes) {
  const int fd =
      posix::retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return std::unexpected(errno);
  // Closes the descriptor on every return below; the errno is copied into the result before this
  // runs.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(EFBIG);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  while (true) {
    const ssize_t n = posix::retry_eintr([&] { return ::read(fd, buf, sizeof(buf)); });
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    // out never exceeds max_bytes, so the subtraction cannot wrap. With a limit of 100 and 90
    // bytes held, a chunk of 20 is over the 10 left and fails.
    if (static_cast<std::uint64_t>(n) > max_bytes - out.size()) return std::unexpected(EFBIG);
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

}  // namespace zv::storage
