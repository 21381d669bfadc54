// Preloaded into every window test process by scripts/gui-test.sh: a
// connection, a datagram or a name lookup for anything beyond this machine
// is refused (nothing leaves) and written to the log the wrapper reads
// afterwards, so the test that tried fails. Loopback and local sockets pass.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool loopback_v4(in_addr a) {
  return (ntohl(a.s_addr) >> 24) == 127;
}

// No address (a connected socket) and the local families pass.
bool stays_here(const sockaddr* a, socklen_t len) {
  if (a == nullptr || len < static_cast<socklen_t>(sizeof(sa_family_t))) return true;
  if (a->sa_family == AF_INET) {
    if (len < static_cast<socklen_t>(sizeof(sockaddr_in))) return true;  // the call fails anyway
    return loopback_v4(reinterpret_cast<const sockaddr_in*>(a)->sin_addr);
  }
  if (a->sa_family == AF_INET6) {
    if (len < static_cast<socklen_t>(sizeof(sockaddr_in6))) return true;
    const in6_addr& in6 = reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&in6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&in6)) {
      in_addr v4{};
      std::memcpy(&v4, &in6.s6_addr[12], sizeof v4);
      return loopback_v4(v4);
    }
    return false;
  }
  return true;
}

std::string describe(const sockaddr* a) {
  char text[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (a->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(a);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  return std::string(text) + " port " + std::to_string(port);
}

// Names this machine answers itself: localhost and loopback addresses.
bool local_name(const char* node) {
  if (node == nullptr || *node == '\0') return true;
  std::string name(node);
  if (name.back() == '.') name.pop_back();
  for (const char* local :
       {"localhost", "localhost.localdomain", "ip6-localhost", "ip6-loopback"}) {
    if (strcasecmp(name.c_str(), local) == 0) return true;
  }
  if (name.size() > 10 && strcasecmp(name.c_str() + name.size() - 10, ".localhost") == 0) {
    return true;
  }
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return loopback_v4(v4);
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// One line on standard error and in the log; only calls that are safe in
// any thread and at any time.
void record(const char* call, const std::string& target) {
  const std::string line = "zv-net-guard: refused " + std::string(call) + " to " + target + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  if (const char* path = std::getenv("ZV_NET_GUARD_LOG")) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

// Tests look this up to know the guard is in place.
extern const char zv_net_guard[];
const char zv_net_guard[] = "zv-net-guard";

int connect(int fd, const sockaddr* addr, socklen_t len) {
  if (!stays_here(addr, len)) {
    record("connect", describe(addr));
    errno = ENETUNREACH;
    return -1;
  }
  static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("connect");
  return real(fd, addr, len);
}

ssize_t sendto(int fd, const void* buf, size_t n, int flags, const sockaddr* addr, socklen_t len) {
  if (!stays_here(addr, len)) {
    record("sendto", describe(addr));
    errno = ENETUNREACH;
    return -1;
  }
  static const auto real =
      next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
  return real(fd, buf, n, flags, addr, len);
}

ssize_t sendmsg(int fd, const msghdr* msg, int flags) {
  if (msg != nullptr &&
      !stays_here(static_cast<const sockaddr*>(msg->msg_name), msg->msg_namelen)) {
    record("sendmsg", describe(static_cast<const sockaddr*>(msg->msg_name)));
    errno = ENETUNREACH;
    return -1;
  }
  static const auto real = next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
  return real(fd, msg, flags);
}

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  if (!local_name(node)) {
    record("a lookup", node);
    return EAI_FAIL;
  }
  static const auto real =
      next<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
  return real(node, service, hints, res);
}

hostent* gethostbyname(const char* name) {
  if (!local_name(name)) {
    record("a lookup", name);
    h_errno = NO_RECOVERY;
    return nullptr;
  }
  static const auto real = next<hostent* (*)(const char*)>("gethostbyname");
  return real(name);
}

}  // extern "C"
