// The configuration folder and atomic replacement of the files we rewrite.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zv::storage {

// A system error (system category) carries the system's own text; the
// writer's own failures carry a generic code and a text for logs only.
struct IoError {
  std::error_code code;
  std::string message;
};

// $XDG_CONFIG_HOME/zorvia when that is absolute, else $HOME/.config/zorvia;
// none without either. Computed only, never created.
std::optional<std::filesystem::path> config_dir();

// Replaces path with bytes through a temporary file in the same folder that is
// written, given the old permissions, flushed and renamed onto the target. A
// symbolic link stays a link and the file it points to is replaced. On
// failure the target is untouched and no temporary file is left.
std::expected<void, IoError> write_atomic(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes);

// The whole content of a regular file. The open never waits (a FIFO would
// block it) and only a regular file is read: a folder fails as EISDIR, and a
// device, FIFO or socket, or a link to one (/dev/zero never ends), as EINVAL.
// Other failures give the errno.
std::expected<std::vector<std::uint8_t>, int> read_regular_file(const std::filesystem::path& path);
// The same, failing with EFBIG when the file holds more than max_bytes; the
// size is checked before reading and again as it is read, for a file that
// grows meanwhile.
std::expected<std::vector<std::uint8_t>, int> read_regular_file(const std::filesystem::path& path,
                                                                std::uint64_t max_bytes);

// The largest file read whole: half the machine's memory, so that what is
// made of its bytes still fits beside them.
std::uint64_t whole_read_limit();

// Writes every byte to the descriptor, retrying after interruptions. Fails
// with the errno of the failing write, or 0 when a write accepted nothing.
std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes);

namespace detail {
// "." + name + "." + pid + "-" + nanoseconds + "-" + counter + ".zorvia-tmp"
std::string temporary_name(std::string_view file_name, std::uint64_t pid, std::uint64_t nanoseconds,
                           std::uint64_t counter);
// The components of a path other than empty ones and ".", in order.
std::vector<std::string_view> normal_components(std::string_view path);
}  // namespace detail

}  // namespace zv::storage
