// The rules of the update check that need no toolkit and no network: the
// state file "updates", the feed "latest.json", versions and their order,
// which links of the feed may be shown, how this copy was installed, and the
// decisions built on them. Plain functions; none keeps state.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zvlogic/storage.h"

namespace zv::update_check {

struct UpdateState {
  std::optional<std::int64_t> last_check;  // seconds since 1970, UTC
  // Only a text that parse_version accepts, kept as it was read.
  std::optional<std::string> notified_version;
  std::optional<bool> automatic;  // absent: the default for the install kind

  bool operator==(const UpdateState&) const = default;
};

struct UpdateFeed {
  std::string version;  // trimmed; always a version
  std::optional<std::string> published;
  std::optional<std::string> notes_url;     // only trusted links
  std::optional<std::string> download_url;  // only trusted links

  bool operator==(const UpdateFeed&) const = default;
};

// The order indexes the desktop's how-to texts.
enum class InstallKind : std::uint8_t { Flatpak = 0, Deb = 1, Rpm = 2, Manual = 3 };

using Version = std::vector<std::uint64_t>;

inline constexpr std::int64_t kDueInterval = 86400;
inline constexpr std::string_view kFlatpakMarker = "/.flatpak-info";

// The version of this build ("1.6.0").
std::string_view running_version();
// The maker's domain, a build setting; trusted links and the update server
// lie on it.
std::string_view update_domain();
// "install-kind" in the packaged directory, written by the Debian and RPM
// packages.
std::filesystem::path install_kind_file();

UpdateState load_state(std::string_view text);
// The state file's state. Only a regular file of at most kMaxStateFileBytes
// is read, and the open never waits (a FIFO would block it for good); any
// other file, or one that cannot be read, gives the empty state.
inline constexpr std::size_t kMaxStateFileBytes = 64 * 1024;
UpdateState read_state_file(const std::filesystem::path& path);
std::string format_state(const UpdateState& state);
// Creates the missing folders, then replaces the file atomically.
std::expected<void, storage::IoError> save_state(const UpdateState& state,
                                                 const std::filesystem::path& path);

// The feed, or an error text for a log line.
std::expected<UpdateFeed, std::string> parse_feed(std::string_view text);

std::optional<Version> parse_version(std::string_view text);
// None when either text is no version.
std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b);

// The link unchanged when it is an https link on the update domain.
std::optional<std::string> trusted_url(std::string_view link);

// Looks at the Flatpak marker and the install-kind file; cache the answer.
InstallKind detect_install_kind();
InstallKind install_kind_from_text(bool flatpak_marker, std::optional<std::string_view> text);

bool automatic_checks_on(const UpdateState& state, InstallKind kind);
bool check_due(const UpdateState& state, std::int64_t now);
bool should_announce(const UpdateFeed& feed, const UpdateState& state);

namespace detail {
bool trusted_on(std::string_view link, std::string_view domain);
}  // namespace detail

}  // namespace zv::update_check
