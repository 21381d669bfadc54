/*
 * Checks the parts of an update check one by one: the stored state, the published feed, version
 * order, the link rule, the install kind, and the rules that decide when to check and what to
 * announce. Most tests run a table of cases through one function and print the input of a case
 * that fails. Text goes in and values come out, so no network is needed; only the state file and
 * install kind tests touch the file system. The time is passed in as a number, so the day-long
 * limits can be tested to the second.
 */
#include "zvlogic/update_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "zvtest/temp_dir.h"

namespace zv::update_check {
namespace {

using zv::testing::TempDir;

TEST(UpdateState, Reading) {
  // The expected state lists the last check, the notified version and the automatic flag, in that
  // order; {} means that all three are absent.
  struct Case {
    std::string text;
    UpdateState state;
  };
  // Bad input leaves a field absent and is not an error. A number one past the 64-bit range is
  // dropped, not clamped. Repeated keys differ: a later bad last_check or automatic clears the
  // earlier value, while a bad notified_version keeps the last good one, so 1.5.0 survives
  // "banana". Keys are matched by case, and spaces around keys and values are trimmed.
  const Case cases[] = {
      {"", {}},
      {"last_check=1700000000\nnotified_version=1.7.0\nautomatic=true\n",
       {1700000000, "1.7.0", true}},
      {"  last_check  =  -5  \r\nautomatic=false", {-5, std::nullopt, false}},
      {"last_check=+42", {42, std::nullopt, std::nullopt}},
      {"last_check=abc", {}},
      {"last_check=+", {}},
      {"last_check=", {}},
      {"last_check=99999999999999999999", {}},
      {"last_check=-9223372036854775808", {INT64_MIN, std::nullopt, std::nullopt}},
      {"last_check=9223372036854775808", {}},
      {"last_check=5\nlast_check=x", {}},  // a later line replaces, also with nothing
      {"automatic=TRUE", {}},
      {"automatic=yes", {}},
      {"automatic=false\nautomatic=maybe", {}},
      {"notified_version=1.5.0\nnotified_version=banana", {std::nullopt, "1.5.0", std::nullopt}},
      {"notified_version= V1.7.0-beta ", {std::nullopt, "V1.7.0-beta", std::nullopt}},
      {"Automatic=true\nlast check=5\nno equals sign\n=1\n", {}},
      {"notified_version=1=2", {}},
      {"automatic=\u00a0true\u2003", {std::nullopt, std::nullopt, true}},  // Unicode spaces trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(load_state(c.text), c.state) << c.text;

  const std::string lf = "last_check=7\nnotified_version=2.0\nautomatic=true\n";
  const std::string crlf = "last_check=7\r\nnotified_version=2.0\r\nautomatic=true\r\n";
  EXPECT_EQ(load_state(crlf), load_state(lf));
}

TEST(UpdateState, WritingAndSaving) {
  // An absent field writes no line at all, so a missing setting stays distinct from one stored as
  // false.
  EXPECT_EQ(format_state({}), "");
  EXPECT_EQ(format_state({std::nullopt, std::nullopt, false}), "automatic=false\n");
  const UpdateState full{-12, "v1.7.0+b", true};
  EXPECT_EQ(format_state(full), "last_check=-12\nnotified_version=v1.7.0+b\nautomatic=true\n");
  EXPECT_EQ(load_state(format_state(full)), full);

  TempDir dir;
  // Neither "a" nor "b" exists yet, so saving has to create the folders as well.
  const auto path = dir.path() / "a" / "b" / "updates";
  ASSERT_TRUE(save_state(full, path).has_value());
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), format_state(full));
  // Saving over a longer file must replace it whole. An empty state leaves zero bytes, with
  // nothing of the old text behind.
  ASSERT_TRUE(save_state({}, path).has_value());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // A file where the folder should be: the error, and nothing written.
  dir.touch("file");
  auto failed = save_state(full, dir.path() / "file" / "updates");
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(failed.error().message.empty());
}

// The state file is read only when it is a small regular file: a FIFO is
// never waited on, a device never read to its end.
TEST(UpdateState, StateFileIsReadOnlyWhenSmallAndRegular) {
  TempDir dir;
  const UpdateState full{-12, "v1.7.0", true};
  const auto good = dir.path() / "good";
  ASSERT_TRUE(save_state(full, good).has_value());
  const auto fifo = dir.path() / "fifo";
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here: a
  // reader that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zero = dir.path() / "zero";
  // The link leads to an endless device, so the file type has to be judged after following the
  // link.
  std::filesystem::create_symlink("/dev/zero", zero);
  const auto large = dir.path() / "large";
  {
    // The inner block closes the stream, so the text is on disk before the file is resized.
    std::ofstream out(large);
    out << format_state(full);
  }
  // The file begins with a valid state and is one byte over the limit. An empty result therefore
  // comes from its size and not from bad contents.
  std::filesystem::resize_file(large, kMaxStateFileBytes + 1);
  const std::pair<std::filesystem::path, UpdateState> cases[] = {
      {good, full}, {fifo, {}},       {zero, {}},
      {large, {}},  {dir.path(), {}}, {dir.path() / "none", {}},
  };
  // Whatever cannot be read gives the empty state, the same as on a first run; a folder and a
  // missing path are among the cases.
  for (const auto& [path, state] : cases) EXPECT_EQ(read_state_file(path), state) << path;
}

TEST(UpdateFeed, Parsing) {
  // The domain is taken from the code under test, so these links stay valid if it changes.
  const std::string domain(update_domain());
  const std::string notes = "https://" + domain + "/notes/1.7";
  const std::string feed_text =
      "{\"version\": \" V1.7.0 \", \"published\": \" 2026-01-02 \","
      " \"notes_url\": \" " +
      notes +
      " \","
      " \"download_url\": \"http://" +
      domain + "/d\", \"extra\": [1]}";
  // Spaces around the values are trimmed, the capital V is kept, and the unknown "extra" key is
  // ignored.
  auto feed = parse_feed(feed_text);
  ASSERT_TRUE(feed.has_value()) << feed.error();
  EXPECT_EQ(feed->version, "V1.7.0");
  EXPECT_EQ(feed->published, "2026-01-02");
  EXPECT_EQ(feed->notes_url, notes);
  EXPECT_EQ(feed->download_url, std::nullopt);  // refused, yet the feed is good

  const std::string missing = "latest.json sin «version»";
  struct Case {
    std::string text;
    std::string error;  // empty: the JSON reader's message, with line and column
  };
  // A missing version, one that is not a string, a blank one and a top level that is no object all
  // give the same message. Text after the closing brace is a syntax error, even though the object
  // before it is complete.
  const Case failures[] = {
      {"[]", missing},
      {"{}", missing},
      {"{\"version\": 17}", missing},
      {"{\"version\": \"   \"}", missing},
      {"\"1.7.0\"", missing},
      {"{\"version\": \"1..2\"}", "versión no válida en latest.json: 1..2"},
      {"{\"version\": \"1.7.0\"} x", ""},
      {"{\"version\": \"1.7.0\"", ""},
      {"", ""},
  };
  for (const Case& c : failures) {
    auto r = parse_feed(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    if (c.error.empty()) {
      EXPECT_NE(r.error().find("line"), std::string::npos) << r.error();
      EXPECT_NE(r.error().find("column"), std::string::npos) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }

  // Absent, empty, or not strings: the optional fields stay absent.
  auto bare = parse_feed(
      "{\"version\":\"2\",\"published\":5,\"notes_url\":\"  \",\"download_url\":null}\n\t ");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(*bare, (UpdateFeed{"2", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(UpdateVersions, ParsingAndOrder) {
  using V = Version;
  // Leading v's are dropped in either case, and a suffix from "-", "+" or "~" is cut off. What
  // remains must be numbers joined by single dots. The largest 64-bit value is accepted and the
  // next one refused, so a part never wraps round to a small number.
  const std::pair<std::string, std::optional<V>> parsed[] = {
      {"1.6.0", V{1, 6, 0}},
      {"  vv1.2 ", V{1, 2}},
      {"V1.7.0-beta", V{1, 7, 0}},
      {"1.7.0-rc.1", V{1, 7, 0}},
      {"1.7.0+build.5", V{1, 7, 0}},
      {"2~x", V{2}},
      {"007.01", V{7, 1}},
      {"18446744073709551615", V{18446744073709551615ull}},
      {"18446744073709551616", std::nullopt},
      {"-1.0", std::nullopt},
      {"v+1", std::nullopt},
      {"v", std::nullopt},
      {"", std::nullopt},
      {"1..2", std::nullopt},
      {".1", std::nullopt},
      {"1.", std::nullopt},
      {"1.a", std::nullopt},
      {"1. 2", std::nullopt},
      {"+1", std::nullopt},
  };
  for (const auto& [text, version] : parsed) EXPECT_EQ(parse_version(text), version) << text;

  using O = std::strong_ordering;
  struct Case {
    const char* a;
    const char* b;
    std::optional<O> order;
  };
  // Missing parts count as zero, so 1.6 equals 1.6.0, and parts compare as numbers, so 1.10.0 is
  // above 1.9.9. Suffixes do not count: 1.6.0-rc1 equals 1.6.0. If either side cannot be parsed
  // there is no order.
  const Case order[] = {
      {"1.6", "1.6.0", O::equal},      {"1.6.0.1", "1.6.0", O::greater},
      {"1.10.0", "1.9.9", O::greater}, {"1.6.0-rc1", "1.6.0", O::equal},
      {"1.5.9", "1.6", O::less},       {"18446744073709551615", "1", O::greater},
      {"banana", "1.0", std::nullopt}, {"1.0", "", std::nullopt},
  };
  for (const Case& c : order) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " " << c.b;
}

TEST(UpdateLinks, TrustedLinkRule) {
  struct Case {
    const char* link;
    bool trusted;
  };
  // The host must be the domain itself or end in a dot and the domain, in any case, while the
  // scheme must be lowercase https. A user part, a port that is empty or not numeric, and spaces
  // or control characters anywhere refuse the link. Other non-ASCII letters are accepted in the
  // path.
  const Case cases[] = {
      {"https://zorvia.io/", true},
      {"https://zorvia.io", true},
      {"https://downloads.eu.zorvia.io/x?y#z", true},
      {"https://ZORVIA.IO/Notas", true},
      {"https://zorvia.io:8443/x", true},
      {"https://zorvia.io?x", true},
      {"http://zorvia.io/", false},
      {"HTTPS://zorvia.io/", false},
      {"ftp://zorvia.io/", false},
      {"https://user@zorvia.io/", false},
      {"https://zorvia.io@evil.example/", false},
      {"https://evilzorvia.io/", false},
      {"https://zorvia.io.evil.example/", false},
      {"https://evil.example\\.zorvia.io/", false},
      {"https://evil.example%2f.zorvia.io/", false},
      {"https://zorvia.io:/x", false},
      {"https://zorvia.io:84a3/x", false},
      {"https://:443/", false},
      {"https:///zorvia.io", false},
      {"https://zorvia.io/a b", false},
      {"https://zorvia.io/\t", false},
      {"https://zorvia.io/\u00a0", false},
      {"https://zorvia.io/\u0085", false},
      {"https://zorvia.io/\x7f", false},
      {"https://zorvia.io/\u2028", false},
      {"https://zorvia.io/ñ", true},
      {"https://zorviä.io/", false},
  };
  for (const Case& c : cases) {
    // The domain is an argument here, so the table does not depend on the one built in.
    EXPECT_EQ(detail::trusted_on(c.link, "zorvia.io"), c.trusted) << c.link;
  }
  const std::string link = "https://WWW." + std::string(update_domain()) + ":443/p";
  // An accepted link comes back as given, with its capitals and its port.
  EXPECT_EQ(trusted_url(link), link);  // unchanged
  EXPECT_EQ(trusted_url("https://evil.example/"), std::nullopt);
}

TEST(UpdateInstallKind, FromTheMarkerAndTheFile) {
  struct Case {
    bool flatpak;
    std::optional<std::string_view> text;
    InstallKind kind;
  };
  // The Flatpak flag wins over the marker's text. Otherwise the trimmed text must be the whole
  // word in any case: "debian" is not "deb" and falls back to Manual.
  const Case cases[] = {
      {false, "deb", InstallKind::Deb},     {false, "  DEB \n", InstallKind::Deb},
      {false, "Rpm\r\n", InstallKind::Rpm}, {false, "debian", InstallKind::Manual},
      {false, "", InstallKind::Manual},     {false, std::nullopt, InstallKind::Manual},
      {true, "deb", InstallKind::Flatpak},  {true, std::nullopt, InstallKind::Flatpak},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(install_kind_from_text(c.flatpak, c.text), c.kind) << (c.text ? *c.text : "none");
  }
  EXPECT_EQ(install_kind_file().filename(), "install-kind");
  // This machine has neither a marker nor a packaged copy.
  struct stat st {};
  // Inside a Flatpak sandbox, or where a marker is installed, another kind would be correct, so
  // the check is skipped there.
  if (::stat("/.flatpak-info", &st) != 0 && !std::filesystem::exists(install_kind_file())) {
    EXPECT_EQ(detect_install_kind(), InstallKind::Manual);
  }
}

TEST(UpdateRules, AutomaticDueAndAnnounce) {
  for (InstallKind kind :
       {InstallKind::Flatpak, InstallKind::Deb, InstallKind::Rpm, InstallKind::Manual}) {
    // With nothing stored, the default depends on the install kind and is off only for Flatpak. A
    // stored choice wins for each kind.
    EXPECT_EQ(automatic_checks_on({}, kind), kind != InstallKind::Flatpak);
    EXPECT_TRUE(automatic_checks_on({std::nullopt, std::nullopt, true}, kind));
    EXPECT_FALSE(automatic_checks_on({std::nullopt, std::nullopt, false}, kind));
  }

  const std::int64_t now = 1'800'000'000;
  struct Due {
    std::optional<std::int64_t> last;
    std::int64_t now;
    bool due;
  };
  // A check is due from exactly 86400 seconds, one day, after the last. A last check up to a day
  // in the future is tolerated; beyond that it is due, so a clock that was once far ahead cannot
  // stop the checks. The rows at the limits would overflow a plain signed subtraction.
  const Due dues[] = {
      {std::nullopt, now, true},     {now - 86399, now, false},
      {now - 86400, now, true},      {now + 86400, now, false},
      {now + 86401, now, true},      {now, now, false},
      {INT64_MIN, INT64_MAX, true},  {INT64_MAX, INT64_MIN, true},
      {INT64_MAX, INT64_MAX, false}, {INT64_MIN + 1, INT64_MIN, false},
  };
  for (const Due& d : dues) {
    EXPECT_EQ(check_due({d.last, std::nullopt, std::nullopt}, d.now), d.due)
        << (d.last ? *d.last : 0) << " " << d.now;
  }

  // The table below is written against this version. When the version changes this stops the test,
  // and the rows must be adapted.
  ASSERT_EQ(running_version(), "1.6.0");
  struct Announce {
    const char* offered;
    std::optional<std::string> notified;
    bool announced;
  };
  // An offer is announced only if it is newer than both the running version and the one last
  // notified. "v1.7" already covers 1.7.0 because the two compare as equal, and an offer below the
  // notified 1.8.0 stays quiet.
  const Announce announces[] = {
      {"1.7.0", std::nullopt, true},   {"1.6", std::nullopt, false},
      {"1.6.0.1", std::nullopt, true}, {"1.6.0-rc1", std::nullopt, false},
      {"1.5.9", std::nullopt, false},  {"1.7.0", "1.7.0", false},
      {"1.7.0", "v1.7", false},        {"1.7.1", "1.7.0", true},
      {"1.7.0", "1.8.0", false},
  };
  for (const Announce& a : announces) {
    EXPECT_EQ(should_announce({a.offered, std::nullopt, std::nullopt, std::nullopt},
                              {std::nullopt, a.notified, std::nullopt}),
              a.announced)
        << a.offered;
  }
}

}  // namespace
}  // namespace zv::update_check
