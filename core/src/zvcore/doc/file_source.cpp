/*
 * Answers qpdf's seeks and reads from a block of file bytes in memory, refilled with positioned
 * reads on a descriptor. open_file_source opens the file, takes its size and passes both to
 * WindowedFile, which closes the descriptor when destroyed. A seek only moves pos_; read and
 * findAndSkipNextEOL then test pos_ against the window and call fill when it lies outside. They
 * share position and window without a lock, so two threads must not use one source at once.
 */
#include "zvcore/doc/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "zvcore/posix.h"

namespace zv::doc {
namespace {

class WindowedFile final : public InputSource {
 public:
  WindowedFile(std::string path, int fd, qpdf_offset_t size)
      : name_(std::move(path)), fd_(fd), size_(size), window_(kWindow) {}
  // The destructor closes fd_, so a copy would close the same descriptor twice.
  WindowedFile(const WindowedFile&) = delete;
  WindowedFile& operator=(const WindowedFile&) = delete;
  ~WindowedFile() override { ::close(fd_); }

  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return pos_; }
  void rewind() override { pos_ = 0; }
  void unreadCh(char) override {
    if (pos_ > 0) --pos_;
  }

  void seek(qpdf_offset_t offset, int whence) override {
    qpdf_offset_t base = 0;
    if (whence == SEEK_CUR) {
      base = pos_;
    } else if (whence == SEEK_END) {
      base = size_;
    } else if (whence != SEEK_SET) {
      throw std::logic_error("invalid seek origin");
    }
    // The check precedes the assignment, so a refused seek leaves pos_ where it was. Positions
    // past the end are accepted.
    if (base + offset < 0) {
      throw std::runtime_error(name_ + ": seek before the beginning of the file");
    }
    pos_ = base + offset;
  }

  size_t read(char* buffer, size_t length) override {
    last_offset = pos_;
    size_t done = 0;
    while (done < length) {
      if (!in_window(pos_)) {
        // A long read goes straight into the caller's buffer.
        if (length - done >= window_.size()) {
          // The window is not touched here and stays valid for its own range. A 300 KiB request
          // from outside the window comes this way; a 100 KiB one is copied through it.
          const ssize_t n = read_at(buffer + done, length - done, pos_);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
          pos_ += n;
          continue;
        }
        if (!fill(pos_)) break;
      }
      // Here at is below filled_, so n is at least 1 and the loop cannot stall.
      const auto at = static_cast<size_t>(pos_ - start_);
      const size_t n = std::min(length - done, filled_ - at);
      std::memcpy(buffer + done, window_.data() + at, n);
      done += n;
      pos_ += static_cast<qpdf_offset_t>(n);
    }
    if (done == 0 && length > 0) {
      // Nothing left: the position moves to the end of the file.
      pos_ = size_;
      last_offset = pos_;
    }
    return done;
  }

  // The offset of the next carriage return or line feed, the position then
  // past it and any that follow; the end of the file when there is none.
  qpdf_offset_t findAndSkipNextEOL() override {
    for (;;) {
      if (!in_window(pos_) && !fill(pos_)) {
        pos_ = size_;
        last_offset = pos_;
        return pos_;
      }
      const char* begin = window_.data() + (pos_ - start_);
      const char* end = window_.data() + filled_;
      const char* p = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n'; });
      pos_ += p - begin;
      if (p != end) break;
    }
    // For the bytes a, b, CR, LF, LF, c read from offset 0, result is 2 and the loop below leaves
    // pos_ at 5.
    const qpdf_offset_t result = pos_++;
    for (;;) {
      if (!in_window(pos_) && !fill(pos_)) {
        pos_ = size_;
        break;
      }
      const char c = window_[static_cast<size_t>(pos_ - start_)];
      if (c != '\r' && c != '\n') break;
      ++pos_;
    }
    last_offset = pos_;
    return result;
  }

 private:
  static constexpr size_t kWindow = 128 * 1024;
  // Must stay below kWindow: start_ can lie up to kBlock - 1 bytes before the wanted offset, which
  // still has to fall inside the window.
  static constexpr qpdf_offset_t kBlock = 16 * 1024;

  bool in_window(qpdf_offset_t at) const {
    return at >= start_ && at < start_ + static_cast<qpdf_offset_t>(filled_);
  }

  // Loads the window that holds at, from the block boundary before it, so a
  // reader that steps back a little finds its bytes still there; false when
  // the file ends before at.
  bool fill(qpdf_offset_t at) {
    // Emptied first, so that if read_at throws, old bytes are not taken for those at the new
    // start_. For at = 40000, start_ becomes 32768.
    filled_ = 0;
    start_ = at - at % kBlock;
    const ssize_t n = read_at(window_.data(), window_.size(), start_);
    if (n > 0) filled_ = static_cast<size_t>(n);
    return in_window(at);
  }

  // pread may return fewer bytes than asked, so this repeats until length is met or the file ends;
  // errors throw.
  ssize_t read_at(char* into, size_t length, qpdf_offset_t at) {
    if (at < 0) return 0;
    size_t got = 0;
    while (got < length) {
      const ssize_t n = posix::retry_eintr(
          [&] { return ::pread(fd_, into + got, length - got, at + static_cast<off_t>(got)); });
      if (n < 0) {
        throw std::runtime_error(name_ + ": " + std::strerror(errno));
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
  }

  std::string name_;
  int fd_;
  qpdf_offset_t size_;
  std::vector<char> window_;
  qpdf_offset_t start_ = 0;
  size_t filled_ = 0;
  qpdf_offset_t pos_ = 0;
};

}  // namespace

std::shared_ptr<InputSource> open_file_source(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved because close can change errno.
    const int error = errno;
    ::close(fd);
    throw std::runtime_error(path + ": " + std::strerror(error));
  }
  return std::make_shared<WindowedFile>(path, fd, static_cast<qpdf_offset_t>(st.st_size));
}

}  // namespace zv::doc
