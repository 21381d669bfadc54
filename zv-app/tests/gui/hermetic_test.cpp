// What every window test process runs inside: the network guard that the
// wrapper preloads (reaching any host but this one is refused and fails the
// test), and the automatic update check switched off.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gui_support.h"
#include "zvapp/updates/automatic.h"

namespace zv::testing {
namespace {

// The file that defines the symbol every call of this process reaches.
std::string defined_in(const char* symbol) {
  Dl_info info{};
  void* address = dlsym(RTLD_DEFAULT, symbol);
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).filename().string();
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Hermetic, ReachingBeyondThisMachineIsRefusedAndReported) {
  // The guard answers these calls, not the C library: only then is it safe
  // to make them below.
  ASSERT_NE(dlsym(RTLD_DEFAULT, "zv_net_guard"), nullptr)
      << "the window tests run without the network guard (scripts/gui-test.sh --net-guard)";
  const std::string guard = defined_in("zv_net_guard");
  for (const char* call : {"connect", "sendto", "sendmsg", "getaddrinfo", "gethostbyname"}) {
    ASSERT_EQ(defined_in(call), guard) << call;
  }
  const char* log = std::getenv("ZV_NET_GUARD_LOG");
  ASSERT_NE(log, nullptr);
  const auto kept = std::filesystem::file_size(log);

  // No socket behind the calls (-1): even a call the guard let through
  // would fail before sending anything. Documentation addresses only.
  sockaddr_in far4{};
  far4.sin_family = AF_INET;
  far4.sin_port = htons(443);
  ASSERT_EQ(inet_pton(AF_INET, "192.0.2.7", &far4.sin_addr), 1);
  sockaddr_in6 far6{};
  far6.sin6_family = AF_INET6;
  far6.sin6_port = htons(443);
  ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::7", &far6.sin6_addr), 1);
  sockaddr_in6 mapped = far6;
  ASSERT_EQ(inet_pton(AF_INET6, "::ffff:192.0.2.7", &mapped.sin6_addr), 1);
  struct Case {
    const sockaddr* to;
    socklen_t length;
  };
  for (const Case c : {Case{reinterpret_cast<const sockaddr*>(&far4), sizeof far4},
                       Case{reinterpret_cast<const sockaddr*>(&far6), sizeof far6},
                       Case{reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped}}) {
    errno = 0;
    EXPECT_EQ(::connect(-1, c.to, c.length), -1);
    EXPECT_EQ(errno, ENETUNREACH);
    errno = 0;
    EXPECT_EQ(::sendto(-1, "x", 1, 0, c.to, c.length), -1);
    EXPECT_EQ(errno, ENETUNREACH);
  }
  addrinfo* found = nullptr;
  EXPECT_EQ(::getaddrinfo("updates.zorvia.invalid", "443", nullptr, &found), EAI_FAIL);
  EXPECT_EQ(::gethostbyname("updates.zorvia.invalid"), nullptr);

  // This machine stays reachable: the calls go on to the C library (and
  // fail there for want of a socket).
  sockaddr_in here{};
  here.sin_family = AF_INET;
  here.sin_port = htons(443);
  here.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  errno = 0;
  EXPECT_EQ(::connect(-1, reinterpret_cast<const sockaddr*>(&here), sizeof here), -1);
  EXPECT_EQ(errno, EBADF);
  for (const char* name : {"localhost", "127.0.0.1", "::1"}) {
    found = nullptr;
    EXPECT_EQ(::getaddrinfo(name, "443", nullptr, &found), 0) << name;
    if (found != nullptr) freeaddrinfo(found);
  }

  // Each refusal left a line; the wrapper fails a test that leaves any, so
  // this one takes its own back.
  const std::string lines = read_text(log).substr(kept);
  std::size_t n = 0;
  for (std::size_t at = lines.find("refused"); at != std::string::npos;
       at = lines.find("refused", at + 1)) {
    ++n;
  }
  EXPECT_EQ(n, 8u) << lines;
  EXPECT_NE(lines.find("192.0.2.7 port 443"), std::string::npos) << lines;
  EXPECT_NE(lines.find("2001:db8::7 port 443"), std::string::npos) << lines;
  EXPECT_NE(lines.find("updates.zorvia.invalid"), std::string::npos) << lines;
  std::filesystem::resize_file(log, kept);
}

// The entry switched it off: the start-up timer of every application a
// window test makes finds nothing to do. Were it on, this would start the
// real check, which the guard refuses and reports.
TEST(Hermetic, TheAutomaticUpdateCheckIsOff) {
  GtkApplication* app = test_application();
  ASSERT_NE(app, nullptr);
  EXPECT_FALSE(updates::on_check_timer(app));
}

}  // namespace
}  // namespace zv::testing
