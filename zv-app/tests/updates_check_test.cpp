// The update check against a local HTTPS server with its own authority.
#include "zvapp/updates/check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "https_server.h"
#include "zvtest/env_var.h"
#include "zvtest/main_loop.h"
#include "zvtest/stderr_capture.h"
#include "zvtest/temp_dir.h"

namespace zv::updates {
namespace {

using namespace std::chrono_literals;
using zv::testing::EnvVar;
using zv::testing::HttpsServer;
using zv::testing::StderrCapture;
using zv::testing::TempDir;
using Response = HttpsServer::Response;

// Counts as newer than the running program: the second test gets Newer for 1.7.0, but UpToDate for
// 1.6 and 1.5.0.
const std::string kNewer = R"({"version": "1.7.0", "published": "2027-01-01"})";

class UpdateCheckTest : public zv::testing::MainLoopTest {
 protected:
  // The server check is fatal on purpose: when SetUp fails that way, GoogleTest skips the test
  // body, so no request runs against a server without certificates.
  void SetUp() override {
    MainLoopTest::SetUp();
    ASSERT_TRUE(server_.ok()) << "the openssl tool could not make the test certificates";
    server_.route("/linux/latest.json", {200, kNewer});
    init_http();
  }

  // The server's own authority has to travel with each request; without it the TLS handshake would
  // be refused, as the end of the first test shows. Callers may still change the returned fields.
  FeedRequest request(const std::string& path) const {
    FeedRequest r;
    r.url = server_.url(path);
    r.ca_file = server_.ca_file();
    r.timeout = 2s;
    return r;
  }

  // Runs the asynchronous check to its end on the test's main loop. The coroutine stores its
  // result before it calls quit(), so out is filled once run() returns true. Should the loop end
  // without a result, the expectation fails and Failed{} is returned, so callers still get a
  // variant to look at.
  UpdateCheck check(FeedRequest r) {
    std::optional<UpdateCheck> out;
    // The lambda is mutable so that the request can be moved out of its capture.
    task::spawn([&, this, r = std::move(r)]() mutable -> task::Task<void> {
      out = co_await check_for_update(std::move(r));
      quit();
    });
    EXPECT_TRUE(run(20000));
    return out.value_or(Failed{});
  }

  std::string state_file() const {
    std::ifstream in(config_.path() / "zorvia" / "updates");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // The order of these members matters, since they are built from top to bottom: xdg_ reads the
  // path of config_, and server_ works in the folder of certs_. Destruction runs the other way, so
  // both folders outlive their users.
  TempDir certs_;
  TempDir config_;
  EnvVar xdg_{"XDG_CONFIG_HOME", config_.path().string()};
  HttpsServer server_{certs_.path()};
};

// Calls the job directly, without the main loop, so each failure can be read as an error text.
TEST_F(UpdateCheckTest, TheRequestAndItsFailures) {
  auto feed = check_for_update_job(request("/linux/latest.json"));
  ASSERT_TRUE(feed.has_value()) << feed.error();
  EXPECT_EQ(feed->version, "1.7.0");
  ASSERT_EQ(server_.requests().size(), 1u);
  // The line end belongs to the expected text: anything appended to the product name, such as a
  // version, would fail here.
  EXPECT_NE(server_.requests()[0].find("User-Agent: Zorvia-Linux\r\n"), std::string::npos);

  server_.route("/moved", {301, "", {"Location: /linux/latest.json"}});
  EXPECT_TRUE(check_for_update_job(request("/moved")).has_value());  // https redirects are fine

  server_.route("/to-http", {302, "", {"Location: " + server_.plain_url("/linux/latest.json")}});
  server_.route("/loop", {302, "", {"Location: /loop"}});
  // 300 KiB of spaces is 307200 bytes, past the 262144 of the 256 KiB that the error names.
  server_.route("/big", {200, std::string(300 * 1024, ' '), {}, 0ms, false});
  // Answers after 1500 ms, while the loop below waits only 500 ms. /error sends a valid feed with
  // status 500, so the status alone has to cause the failure.
  server_.route("/slow", {200, kNewer, {}, 1500ms});
  server_.route("/error", {500, kNewer});
  // In UTF-8 the byte E9 opens a three-byte sequence, and the letter t cannot continue it.
  server_.route("/latin1", {200, "{\"version\": \"1.7.0\", \"published\": \"\xe9t\xe9\"}"});
  server_.route("/bad", {200, "{\"version\": \"1..7\"}"});
  // An empty error_part is found in any string, so those cases ask only for a failure with some
  // text.
  struct Case {
    std::string url;
    std::string error_part;
  };
  // Index of the first request that the table causes. The plain-http case comes first in the
  // table, so had it been sent, it would sit at this index in place of /to-http.
  const std::size_t before = server_.requests().size();
  const Case cases[] = {
      {server_.plain_url("/linux/latest.json"), ""},  // never sent
      {server_.url("/to-http"), ""},
      {server_.url("/loop"), "5"},
      {server_.url("/big"), "256 KiB"},
      {server_.url("/slow"), ""},
      {server_.url("/error"), "500"},
      {server_.url("/latin1"), "UTF-8"},
      {server_.url("/bad"), "versión no válida en latest.json: 1..7"},
      {"https://localhost:1/linux/latest.json", ""},
  };
  for (const Case& c : cases) {
    // Starts from request() to keep the server's authority; the failures then come from the URL or
    // the answer and not from an unknown certificate.
    FeedRequest r = request("/");
    r.url = c.url;
    r.timeout = 500ms;
    auto result = check_for_update_job(r);
    ASSERT_FALSE(result.has_value()) << c.url;
    EXPECT_FALSE(result.error().empty());
    EXPECT_NE(result.error().find(c.error_part), std::string::npos)
        << c.url << ": " << result.error();
  }
  const auto requests = server_.requests();
  EXPECT_EQ(requests[before].find("GET /to-http "), 0u);  // the plain-http URL never arrived

  // A certificate of some other authority is refused.
  FeedRequest strange = request("/linux/latest.json");
  // The URL is the one that succeeded at the start of the test; only the authority file differs.
  strange.ca_file = "/etc/ssl/certs/ca-certificates.crt";
  EXPECT_FALSE(check_for_update_job(strange).has_value());
}

// The order of the checks matters: the newer version is found first, so the later ones can show
// that it is kept.
TEST_F(UpdateCheckTest, EveryCheckStoresItsTime) {
  StderrCapture err(certs_.path() / "stderr.txt");
  // Taken before the check and compared again after it, so the stored time has to lie between the
  // two readings.
  const std::int64_t before = detail::now_seconds();
  UpdateCheck newer = check(request("/linux/latest.json"));
  ASSERT_TRUE(std::holds_alternative<Newer>(newer));
  EXPECT_EQ(std::get<Newer>(newer).feed.version, "1.7.0");
  ASSERT_TRUE(last_found_update().has_value());
  EXPECT_EQ(last_found_update()->version, "1.7.0");
  const UpdateState state = load_state();
  ASSERT_TRUE(state.last_check.has_value());
  EXPECT_GE(*state.last_check, before);
  EXPECT_LE(*state.last_check, detail::now_seconds());

  server_.route("/same", {200, R"({"version": "1.6"})"});
  // The program is 1.6.0, so a feed that says 1.6 has to compare as equal although it has one part
  // fewer.
  EXPECT_TRUE(std::holds_alternative<UpToDate>(check(request("/same"))));
  server_.route("/old", {200, R"({"version": "1.5.0"})"});
  EXPECT_TRUE(std::holds_alternative<UpToDate>(check(request("/old"))));
  EXPECT_EQ(last_found_update()->version, "1.7.0");  // kept from the newer check
  EXPECT_EQ(err.text(), "");

  // A failed check counts as the day's check, keeps the other fields and says why.
  UpdateState stored;
  // A time far in the past, so the later comparison with before proves that the failed check
  // replaced it. The other two fields are set so that losing them would show.
  stored.last_check = 5;
  stored.notified_version = "1.7.0";
  stored.automatic = false;
  save_state(stored);
  server_.route("/error", {500, ""});
  std::vector<std::string> debug_lines;
  // The handler writes into debug_lines through a raw pointer and is removed right after the one
  // check it observes.
  const guint handler = g_log_set_handler(
      nullptr, G_LOG_LEVEL_DEBUG,
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer lines) {
        static_cast<std::vector<std::string>*>(lines)->emplace_back(message);
      },
      &debug_lines);
  EXPECT_TRUE(std::holds_alternative<Failed>(check(request("/error"))));
  g_log_remove_handler(nullptr, handler);
  const UpdateState after = load_state();
  EXPECT_GE(after.last_check.value_or(0), before);
  EXPECT_EQ(after.notified_version, "1.7.0");
  EXPECT_EQ(after.automatic, false);
  // Said to the debug log only: without a network it would reach the
  // terminal at every start.
  EXPECT_EQ(err.text(), "");
  ASSERT_EQ(debug_lines.size(), 1u);
  EXPECT_EQ(debug_lines[0].find("no se pudo comprobar si hay versión nueva: "), 0u)
      << debug_lines[0];
}

// Needs neither server nor main loop, hence no fixture. Without a folder, loading gives the
// default state and saving returns quietly.
TEST(UpdateState, WithoutAConfigurationFolder) {
  EnvVar xdg("XDG_CONFIG_HOME", nullptr);
  EnvVar home("HOME", nullptr);
  EXPECT_EQ(load_state(), UpdateState{});
  save_state({1, std::nullopt, true});  // nothing to write to, nothing said
  EXPECT_EQ(default_request().url.rfind("https://", 0), 0u);
  EXPECT_TRUE(default_request().url.ends_with("/linux/latest.json"));
  EXPECT_EQ(fallback_download_url(), "https://" + std::string(update_check::update_domain()) + "/");
  // No particular kind is expected, only that two calls agree.
  EXPECT_EQ(install_kind(), install_kind());
}

// A regular file takes the name of the configuration folder, so nothing can be created below it.
// Unlike permission bits, this stops root as well. Loading afterwards falls back to the default
// state.
TEST(UpdateState, AnUnwritableFileIsReported) {
  TempDir dir;
  EnvVar xdg("XDG_CONFIG_HOME", dir.path().string());
  std::ofstream(dir.path() / "zorvia") << "a file where the folder goes";
  StderrCapture err(dir.path() / "stderr.txt");
  save_state({1, std::nullopt, std::nullopt});
  EXPECT_EQ(err.text().find("zorvia: no se pudo guardar el estado de las actualizaciones: "), 0u)
      << err.text();
  EXPECT_EQ(load_state(), UpdateState{});
}

}  // namespace
}  // namespace zv::updates
