/*
 * Fills a buffer from the replacement source when one is set, otherwise from getrandom, with
 * /dev/urandom behind it. Both system paths loop, since one call may deliver fewer bytes than
 * asked for.
 */
#include "zvcore/os_random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "zvcore/posix.h"

namespace zv::os_random {
namespace {

std::atomic<Source> replacement{nullptr};

std::string errno_text(int err) {
  char buf[256];
  // The GNU strerror_r returns the text, which may not be buf.
  return strerror_r(err, buf, sizeof buf);
}

std::expected<void, std::string> from_urandom(std::span<std::uint8_t> out) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        posix::retry_eintr([&] { return ::read(fd, out.data() + done, out.size() - done); });
    if (n <= 0) {
      // A read of 0 bytes sets no errno, so end of file is reported as EIO. The code is saved
      // before close, which may overwrite errno.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(errno_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

std::expected<void, std::string> from_system(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        posix::retry_eintr([&] { return ::getrandom(out.data() + done, out.size() - done, 0); });
    if (n < 0) {
      // The kernel lacks the call. Only the part still unfilled goes to the fallback.
      if (errno == ENOSYS) return from_urandom(out.subspan(done));
      return std::unexpected(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> fill(std::span<std::uint8_t> out) {
  if (Source s = replacement.load()) return s(out);
  return from_system(out);
}

void set_source_for_testing(Source source) {
  replacement.store(source);
}

}  // namespace zv::os_random
