/*
 * Writes results into a folder without replacing what is already there. The bytes go to a
 * temporary file, which is synced and closed before it gets its final name; if that name was taken
 * in the meantime, another numbered one is tried. File systems that cannot publish this way get a
 * direct exclusive write instead. Page images and split parts use the same path, one file per
 * item, and stop at the first error, leaving the files already written in place.
 */
#include "zvlogic/tools/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "zvcore/posix.h"

namespace zv::tools {
namespace {

namespace fs = std::filesystem;

// Bounds the retry loops, where another process may keep taking the chosen name between the look
// and the creation.
constexpr int kMaxAttempts = 100;

// Shared by all threads; the atomic increment gives each call its own number, even when two calls
// read the same clock value.
std::atomic<std::uint64_t> g_temp_counter{0};

IoError custom_error(std::errc code, std::string message) {
  return {std::make_error_code(code), std::move(message)};
}

// The name has to be relative, because operator/ drops the folder when its right side is absolute.
fs::path join(const fs::path& folder, std::string_view name) {
  return folder.empty() ? fs::path(name) : folder / fs::path(name);
}

// Any directory entry, a dangling symbolic link included, takes the name.
// Other failures (no search permission, a name too long) leave the decision
// to the creation.
bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string temporary_name() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  // A fixed-length name, so that a long output name cannot make it too long.
  return storage::detail::temporary_name("zorvia-out", static_cast<std::uint64_t>(::getpid()),
                                         ns % 1000000000, g_temp_counter.fetch_add(1));
}

std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  if (auto written = storage::write_all(fd, bytes); !written) {
    // An error number of 0 marks a write that fell short without a system error, so it gets a
    // message of its own.
    if (written.error() != 0) return std::unexpected(os_error(written.error()));
    return std::unexpected(custom_error(std::errc::io_error, "failed to write whole buffer"));
  }
  // Forces the data to disk before the file is published, so that the final name does not appear
  // on contents a crash could still lose.
  if (posix::retry_eintr([&] { return ::fsync(fd); }) != 0) return std::unexpected(os_error(errno));
  return {};
}

// Writes, flushes and closes; the descriptor is closed in every case.
std::expected<void, IoError> write_and_close(int fd, std::span<const std::uint8_t> bytes) {
  // The first error wins: a failed close is recorded only when the writing went well. EINTR is
  // ignored there and close is not repeated, as Linux has already released the descriptor, whose
  // number may be in use again.
  auto written = write_all(fd, bytes);
  // A delayed write error may only show at close (network file systems).
  if (::close(fd) != 0 && written && errno != EINTR) written = std::unexpected(os_error(errno));
  return written;
}

IoError too_many_collisions(std::string_view name) {
  return custom_error(std::errc::file_exists, std::string(name));
}

// For file systems that can neither rename without replacing nor make hard
// links: the final name is created exclusively and written in place, and
// removed again when the write fails.
std::expected<fs::path, IoError> write_in_place(const fs::path& folder, std::string_view name,
                                                std::span<const std::uint8_t> bytes) {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const fs::path candidate = unique_output_path(folder, name);
    // O_EXCL makes the creation itself the test. A name taken since the look fails with EEXIST,
    // and the next round picks another.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(os_error(errno));
    }
    if (auto written = write_and_close(fd, bytes); !written) {
      ::unlink(candidate.c_str());
      return std::unexpected(written.error());
    }
    return candidate;
  }
  return std::unexpected(too_many_collisions(name));
}

// Taken asks the caller for another name and Unsupported for the in-place write; Failed ends the
// operation with the error number in err.
enum class Publish { Done, Taken, Unsupported, Failed };

// Gives the written temporary file its final name, never replacing an entry.
Publish publish(const fs::path& temp, const fs::path& target, int& err) {
  // The kernel checks and renames in one step, so an entry created after the name was chosen is
  // not overwritten.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return Publish::Done;
  }
  err = errno;
  if (err == EEXIST) return Publish::Taken;
  // These three codes can mean that the flag or the call is not available, so the hard link gets
  // its turn. Others, such as EACCES, are final.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return Publish::Failed;
  // No flag support here: a hard link refuses an existing name just as well.
  if (::link(temp.c_str(), target.c_str()) == 0) {
    ::unlink(temp.c_str());
    // Both names pointed to the same file after the link, so removing the temporary one leaves the
    // target whole.
    return Publish::Done;
  }
  err = errno;
  if (err == EEXIST) return Publish::Taken;
  // EPERM is what link reports on a file system without hard links.
  if (err == EPERM || err == ENOTSUP || err == ENOSYS) return Publish::Unsupported;
  return Publish::Failed;
}

}  // namespace

// Adds the number to the system's text: 2 gives "No such file or directory (os error 2)".
IoError os_error(int err) {
  std::error_code code(err, std::system_category());
  return {code, code.message() + " (os error " + std::to_string(err) + ")"};
}

bool has_pdf_extension(std::string_view name) {
  // Something has to stand before the extension, so ".pdf" alone does not count and
  // strip_pdf_extension never returns an empty name for it.
  if (name.size() <= 4) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return tail[0] == '.' && lower(tail[1]) == 'p' && lower(tail[2]) == 'd' && lower(tail[3]) == 'f';
}

std::string strip_pdf_extension(std::string_view name) {
  if (has_pdf_extension(name)) return std::string(name.substr(0, name.size() - 4));
  return std::string(name);
}

// The result is free only at the moment of the look. Callers here create the entry exclusively and
// come back for a new name when that fails.
fs::path unique_output_path(const fs::path& folder, std::string_view name) {
  fs::path candidate = join(folder, name);
  if (!entry_exists(candidate)) return candidate;
  const std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".env" becomes ".env (2)", while "a.tar.gz" becomes "a.tar
  // (2).gz".
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  const std::string_view stem = has_extension ? name.substr(0, dot) : name;
  for (std::uint64_t n = 2;; ++n) {
    std::string numbered(stem);
    numbered += " (";
    numbered += std::to_string(n);
    numbered += ')';
    if (has_extension) {
      numbered += '.';
      numbered += name.substr(dot + 1);
    }
    candidate = join(folder, numbered);
    if (!entry_exists(candidate)) return candidate;
  }
}

std::expected<fs::path, IoError> write_new_file(const fs::path& folder, std::string_view name,
                                                std::span<const std::uint8_t> bytes) {
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    // The temporary file lies in the target folder, because neither a rename nor a hard link can
    // cross file systems.
    temp = join(folder, temporary_name());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name collision is worth another try; any other error, or the hundredth collision, is
    // returned.
    if (fd < 0 && (errno != EEXIST || attempt + 1 >= kMaxAttempts)) {
      return std::unexpected(os_error(errno));
    }
  }
  if (auto written = write_and_close(fd, bytes); !written) {
    ::unlink(temp.c_str());
    return std::unexpected(written.error());
  }

  // The bytes are already on disk at this point, so each round only looks for a new name and tries
  // to publish again.
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const fs::path target = unique_output_path(folder, name);
    int err = 0;
    switch (publish(temp, target, err)) {
      case Publish::Done:
        return target;
      case Publish::Taken:
        // Goes on with the enclosing for loop, not with the switch.
        continue;
      case Publish::Unsupported:
        ::unlink(temp.c_str());
        // The temporary file is gone by now, so the bytes are written a second time, straight
        // under the final name.
        return write_in_place(folder, name, bytes);
      case Publish::Failed:
        ::unlink(temp.c_str());
        return std::unexpected(os_error(err));
    }
  }
  ::unlink(temp.c_str());
  return std::unexpected(too_many_collisions(name));
}

std::expected<fs::path, IoError> create_new_folder(const fs::path& folder, std::string_view name) {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const fs::path candidate = unique_output_path(folder, name);
    // mkdir fails on an existing entry, so a returned folder was made by this call and not found
    // there.
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) return std::unexpected(os_error(errno));
  }
  return std::unexpected(too_many_collisions(name));
}

std::expected<std::size_t, ExportError> export_page_images(
    std::span<const std::uint8_t> pdf, std::span<const std::uint32_t> pages, std::uint32_t dpi,
    pdfium::PageImageFormat format, const fs::path& folder, std::string_view stem) {
  constexpr std::uint32_t kMaxRun = 16;
  const std::string_view extension = format == pdfium::PageImageFormat::Jpeg ? "jpg" : "png";
  // PDF lengths are in units of 1/72 inch, so 144 dpi gives a scale of 2.
  const float scale = static_cast<float>(dpi) / 72.0f;
  std::size_t written = 0;
  for (std::size_t i = 0; i < pages.size();) {
    // A run of consecutive ascending pages, at most 16 long.
    const std::uint32_t first = pages[i];
    std::uint32_t length = 1;
    // Pages 4, 5, 6, 9 give a run of three from 4 and then 9 alone. The sum is made in 64 bits so
    // that it cannot wrap round near the largest page number.
    while (i + length < pages.size() && length < kMaxRun &&
           static_cast<std::uint64_t>(pages[i + length]) == std::uint64_t{first} + length) {
      ++length;
    }
    auto images = pdfium::export_pages(pdf, first, length, scale, format);
    if (!images) return std::unexpected(ExportError(std::move(images.error())));
    for (std::size_t k = 0; k < images->size(); ++k) {
      std::string name(stem);
      // Page numbers are 0-based in the input and 1-based in the name: first 4 with k 0 gives
      // "-p5".
      name += "-p" + std::to_string(std::uint64_t{first} + k + 1) + ".";
      name += extension;
      auto created = write_new_file(folder, name, (*images)[k]);
      if (!created) return std::unexpected(ExportError(std::move(created.error())));
      ++written;
    }
    i += length;
  }
  return written;
}

std::expected<std::size_t, IoError> write_split_parts(
    std::span<const split_by_size::SplitPart> parts, const fs::path& folder,
    std::string_view stem) {
  std::size_t count = 0;
  for (const auto& part : parts) {
    std::string name(stem);
    name += "-p" + std::to_string(part.first_page);
    // Pages 1 to 3 give "-p1-3" and a part with the single page 4 gives "-p4". The numbers are
    // used as they come, without the shift made for page images.
    if (part.last_page != part.first_page) name += "-" + std::to_string(part.last_page);
    name += ".pdf";
    auto written = write_new_file(folder, name, part.bytes);
    if (!written) return std::unexpected(written.error());
    ++count;
  }
  return count;
}

std::optional<std::string> file_name_of(const fs::path& path) {
  const auto parts = storage::detail::normal_components(path.native());
  // A path without components, or one that ends in "..", names no file.
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

std::optional<fs::path> parent_of(const fs::path& path) {
  const std::string& text = path.native();
  auto parts = storage::detail::normal_components(text);
  if (parts.empty()) return std::nullopt;
  parts.pop_back();
  // Only an absolute path keeps its root. A relative path with one component gives an empty
  // parent, which join treats as no folder.
  std::string parent = !text.empty() && text.front() == '/' ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) parent += '/';
    parent += parts[i];
  }
  return fs::path(parent);
}

}  // namespace zv::tools
