/*
 * Decides when a check for a new version is due and whether its result is announced, from a
 * key=value state file and a JSON feed. The state is read leniently, so a bad line costs at most
 * its own key, whereas a feed without a usable version is refused as a whole. One version parser
 * serves the state, the feed and the comparisons. Links of the feed are kept only when they pass
 * the domain test in detail. Nothing is remembered between calls, so the caller loads, changes and
 * saves the state itself.
 */
#include "zvlogic/update_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "zvcore/posix.h"
#include "zvcore/utf8.h"
#include "zvlogic/json_reader.h"
#include "zvlogic/text.h"
#include "zvlogic/version.h"

#ifndef ZV_UPDATE_DOMAIN
#error "ZV_UPDATE_DOMAIN must name the update domain"
#endif
#ifndef ZV_PACKAGED_DIR
#error "ZV_PACKAGED_DIR must name the packaged directory"
#endif

namespace zv::update_check {
namespace {

// The install-kind file holds one word; anything this long is not one.
constexpr std::size_t kMaxInstallKindFile = 64 * 1024;

// Takes one optional sign and then digits only; an empty text, a lone sign or an overflow gives
// nothing. For "-12" v runs 0, -1, -12 and is returned as it is; for "12" the same v is negated at
// the end.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Accumulated on the negative side, which holds the one value more.
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, digit, &v)) {
      return std::nullopt;
    }
  }
  if (negative) return v;
  // INT64_MIN has no positive counterpart: 9223372036854775808 without a minus sign is out of
  // range, and negating v would overflow.
  if (v == INT64_MIN) return std::nullopt;
  return -v;
}

// Digits only, no sign. A number past 64 bits gives nothing instead of wrapping round, which would
// make a huge version piece look small.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, unsigned(c - '0'), &v)) {
      return std::nullopt;
    }
  }
  return v;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Browsers read "\" as "/" and skip much else in a host; only the plain
// characters of a host name can be judged by its ending.
bool plain_host(std::string_view host) {
  for (char c : host) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !is_digit(c) && c != '-' && c != '.') return false;
  }
  return true;
}

// Gives the whole file or nothing: a file that is not regular, is longer than cap, fails while
// being read or is not valid UTF-8 counts as no text.
std::optional<std::string> read_small_text(const char* path, std::size_t cap) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string out;
  struct stat st {};
  // The type is asked of the open descriptor, so the file tested is the very one that is read.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[4096];
  while (ok) {
    const ssize_t n = posix::retry_eintr([&] { return ::read(fd, buf, sizeof(buf)); });
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Tested after each read, so at most one buffer beyond cap is held before the loop ends. A
    // file of exactly cap bytes is accepted.
    if (out.size() > cap) ok = false;
  }
  ::close(fd);
  if (!ok || !utf8::is_valid(out)) return std::nullopt;
  return out;
}

}  // namespace

std::string_view running_version() {
  return kVersion;
}

std::string_view update_domain() {
  return ZV_UPDATE_DOMAIN;
}

std::filesystem::path install_kind_file() {
  return std::filesystem::path(ZV_PACKAGED_DIR) / "install-kind";
}

UpdateState read_state_file(const std::filesystem::path& path) {
  const std::optional<std::string> text = read_small_text(path.c_str(), kMaxStateFileBytes);
  return text ? load_state(*text) : UpdateState{};
}

UpdateState load_state(std::string_view input) {
  UpdateState state;
  while (!input.empty()) {
    const std::size_t lf = input.find('\n');
    std::string_view line = input.substr(0, lf);
    // Drops the line with its line feed, or everything left when there is none, which ends the
    // loop after an unterminated last line.
    input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = text::trim(line.substr(0, eq));
    const std::string_view value = text::trim(line.substr(eq + 1));
    if (key == "last_check") {
      state.last_check = parse_i64(value);
    } else if (key == "automatic") {
      if (value == "true") {
        state.automatic = true;
      } else if (value == "false") {
        state.automatic = false;
      } else {
        state.automatic.reset();
      }
    } else if (key == "notified_version") {
      // A text that is no version leaves an earlier notified_version line in force, while a bad
      // value for either of the other keys clears what an earlier line set.
      if (parse_version(value)) state.notified_version = std::string(value);
    }
  }
  return state;
}

// Absent members get no line, so load_state gives them back as absent. Lines with other keys in an
// earlier file are not carried over.
std::string format_state(const UpdateState& state) {
  std::string out;
  if (state.last_check) out += "last_check=" + std::to_string(*state.last_check) + "\n";
  if (state.notified_version) out += "notified_version=" + *state.notified_version + "\n";
  if (state.automatic)
    out += std::string("automatic=") + (*state.automatic ? "true" : "false") + "\n";
  return out;
}

std::expected<void, storage::IoError> save_state(const UpdateState& state,
                                                 const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  // A bare file name has an empty parent, for which there is no folder to create.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(storage::IoError{ec, ec.message()});
  }
  const std::string text = format_state(state);
  return storage::write_atomic(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<UpdateFeed, std::string> parse_feed(std::string_view input) {
  auto value = json_reader::parse(input);
  if (!value) return std::unexpected(value.error());
  const std::string missing = "latest.json sin «version»";
  if (!value->is_object()) return std::unexpected(missing);
  // A key given twice counts as its last value, as JSON readers commonly do.
  const json_reader::Value* version = json_reader::find_last(*value, "version");
  if (version == nullptr || !version->is_string()) return std::unexpected(missing);
  const std::string_view trimmed = text::trim(version->string);
  if (trimmed.empty()) return std::unexpected(missing);
  if (!parse_version(trimmed)) {
    return std::unexpected("versión no válida en latest.json: " + std::string(trimmed));
  }
  UpdateFeed feed;
  feed.version = std::string(trimmed);
  // A member that is missing, not a string or blank counts as absent; unlike the version, it does
  // not make the feed fail.
  auto text_of = [&](std::string_view key) -> std::optional<std::string> {
    const json_reader::Value* v = json_reader::find_last(*value, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    const std::string_view t = text::trim(v->string);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  };
  feed.published = text_of("published");
  if (auto link = text_of("notes_url")) feed.notes_url = trusted_url(*link);
  if (auto link = text_of("download_url")) feed.download_url = trusted_url(*link);
  return feed;
}

// Drops leading v letters, cuts at the first "+", "-" or "~" and reads the rest as numbers between
// dots: "v1.6.0-rc1" gives 1, 6, 0. Each piece needs a digit, so "1." and "1..2" are no versions.
std::optional<Version> parse_version(std::string_view input) {
  std::string_view t = text::trim(input);
  while (!t.empty() && (t.front() == 'v' || t.front() == 'V')) t.remove_prefix(1);
  const std::size_t cut = t.find_first_of("+-~");
  if (cut == 0) return std::nullopt;
  t = t.substr(0, cut);
  if (t.empty()) return std::nullopt;
  Version out;
  while (true) {
    const std::size_t dot = t.find('.');
    const std::optional<std::uint64_t> piece = parse_u64(t.substr(0, dot));
    if (!piece) return std::nullopt;
    out.push_back(*piece);
    if (dot == std::string_view::npos) return out;
    t.remove_prefix(dot + 1);
  }
}

std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b) {
  const std::optional<Version> va = parse_version(a);
  const std::optional<Version> vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  // The shorter version counts as filled up with zeros: 1.6 equals 1.6.0. Pieces compare as
  // numbers, so 1.10 comes after 1.9.
  const std::size_t n = std::max(va->size(), vb->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < va->size() ? (*va)[i] : 0;
    const std::uint64_t y = i < vb->size() ? (*vb)[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

std::optional<std::string> trusted_url(std::string_view link) {
  if (!detail::trusted_on(link, update_domain())) return std::nullopt;
  return std::string(link);
}

InstallKind detect_install_kind() {
  struct stat st {};
  const bool flatpak = ::stat(std::string(kFlatpakMarker).c_str(), &st) == 0;
  const std::optional<std::string> text =
      read_small_text(install_kind_file().c_str(), kMaxInstallKindFile);
  return install_kind_from_text(flatpak, text);
}

// The marker outranks the file's word. No file, or a word other than deb and rpm in any letter
// case, means Manual.
InstallKind install_kind_from_text(bool flatpak_marker, std::optional<std::string_view> input) {
  if (flatpak_marker) return InstallKind::Flatpak;
  if (!input) return InstallKind::Manual;
  const std::string word = ascii_lower(text::trim(*input));
  if (word == "deb") return InstallKind::Deb;
  if (word == "rpm") return InstallKind::Rpm;
  return InstallKind::Manual;
}

// A stored choice wins, whichever it is; without one, checks are on for every kind but Flatpak.
bool automatic_checks_on(const UpdateState& state, InstallKind kind) {
  if (state.automatic) return *state.automatic;
  return kind != InstallKind::Flatpak;
}

bool check_due(const UpdateState& state, std::int64_t now) {
  if (!state.last_check) return true;
  std::int64_t elapsed = 0;
  // A difference past the 64-bit range is far more than a day either way.
  if (__builtin_sub_overflow(now, *state.last_check, &elapsed)) return true;
  // A last check that lies ahead of now, as after the clock was set back, must not hold up checks
  // for long. An elapsed time of 86400 is due; -86400 is not yet, -86401 is.
  return elapsed >= kDueInterval || elapsed <= -(kDueInterval + 1);
}

bool should_announce(const UpdateFeed& feed, const UpdateState& state) {
  // When either version cannot be parsed the optional is empty and so differs from greater:
  // nothing is announced.
  if (compare_versions(feed.version, running_version()) != std::strong_ordering::greater) {
    return false;
  }
  if (!state.notified_version) return true;
  // Each version is announced once: with 1.7.0 already notified, a feed at 1.7.0 stays quiet and
  // one at 1.7.1 is announced.
  return compare_versions(feed.version, *state.notified_version) == std::strong_ordering::greater;
}

namespace detail {

bool trusted_on(std::string_view link, std::string_view domain) {
  constexpr std::string_view scheme = "https://";
  if (!link.starts_with(scheme) || !utf8::is_valid(link)) return false;
  const std::string_view rest = link.substr(scheme.size());
  // The authority ends at the first "/", "?" or "#", or with the link itself when none follows.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // What stands before an "@" is user information and not the host, so such a link is refused
  // rather than split.
  if (authority.find('@') != std::string_view::npos) return false;
  const std::size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty() || !plain_host(host)) return false;
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), is_digit)) return false;
  }
  const std::string lower = ascii_lower(host);
  const std::string dom = ascii_lower(domain);
  // A subdomain must bring its own dot: for the domain "a.b", "c.a.b" passes and "xa.b" does not.
  if (lower != dom && !(lower.size() > dom.size() && lower.ends_with("." + dom))) return false;
  // The host and port are already limited to plain characters; this pass is for the path, query
  // and fragment, which may still hold control characters or white space.
  for (char32_t c : utf8::decode(link)) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || text::is_white_space(c)) return false;
  }
  return true;
}

}  // namespace detail

}  // namespace zv::update_check
