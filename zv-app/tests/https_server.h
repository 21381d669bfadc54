// A small HTTPS server on 127.0.0.1 for the update check's tests: a private
// certificate authority made with the openssl tool, and routes with a status,
// headers, a body and an optional delay.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zv::testing {

// Runs a loopback TLS server on a port the kernel picks, so that a test can register canned
// answers by path and later read what clients sent. The constructor makes the certificates, binds
// and starts an accept thread; serve gives each connection a thread that reads one request head,
// looks up its path and writes one response. Routes and recorded heads are shared between the test
// and those threads under one mutex. Check ok() before using url(), because a failed setup starts
// no thread to answer.
class HttpsServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    std::chrono::milliseconds delay{0};
    // When false, no Content-Length is sent and the client can find the end of the body only by
    // the connection closing.
    bool send_length = true;
  };

  // Makes the authority and the server's certificate in dir.
  explicit HttpsServer(const std::filesystem::path& dir) {
    ::signal(SIGPIPE, SIG_IGN);  // clients that hang up early
    ca_ = (dir / "ca.pem").string();
    const std::string d = dir.string();
    // The steps are chained with &&, so the first failure makes the whole status non-zero and ok_
    // false. The extension file is needed because url() names a bare IP address, which clients
    // match against an IP entry in subjectAltName.
    const std::string script =
        "cd '" + d + "' && " +
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Zorvia Test CA' && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout server.key -out server.csr -subj '/CN=127.0.0.1' && "
        "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 2 -extfile ext.cnf";
    ok_ = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    if (!ok_) return;
    ctx_ = SSL_CTX_new(TLS_server_method());
    ok_ = SSL_CTX_use_certificate_file(ctx_, (d + "/server.pem").c_str(), SSL_FILETYPE_PEM) == 1 &&
          SSL_CTX_use_PrivateKey_file(ctx_, (d + "/server.key").c_str(), SSL_FILETYPE_PEM) == 1;
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // sin_port is still 0 here, so bind takes a free port and getsockname reads back which one.
    // With ok_ first in the chain, a certificate or key that did not load skips all three calls.
    ok_ = ok_ && ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
          ::listen(listen_fd_, 8) == 0 &&
          ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    port_ = ntohs(addr.sin_port);
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  // The order matters: shutting the socket down wakes the blocked accept4 with an error, the join
  // then waits for serve and its connection threads, and only after that may the descriptor and
  // ctx_ that they use be released.
  ~HttpsServer() {
    stopping_ = true;
    if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (ctx_) SSL_CTX_free(ctx_);
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  bool ok() const { return ok_; }
  const std::string& ca_file() const { return ca_; }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string plain_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // May be called while the server runs; a second call for the same path replaces the answer for
  // later requests.
  void route(const std::string& path, Response r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }
  // Request heads received, in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Each connection on its own thread, so that a slow answer holds up no other.
  void serve() {
    std::vector<std::thread> connections;
    while (!stopping_) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      connections.emplace_back([this, fd] {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        // A failed handshake skips answer, so it leaves nothing in requests().
        if (SSL_accept(ssl) == 1) answer(ssl);
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(fd);
      });
    }
    // Finished threads are kept until the loop ends, so destruction can last as long as a route's
    // delay that is still sleeping.
    for (std::thread& t : connections) t.join();
  }

  void answer(SSL* ssl) {
    std::string head;
    char buf[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const int n = SSL_read(ssl, buf, sizeof(buf));
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    // The path is the text between the first two spaces: "GET /feed HTTP/1.1" gives "/feed". A
    // query string stays part of it and so belongs in the route's key.
    const std::size_t sp1 = head.find(' ');
    const std::size_t sp2 = head.find(' ', sp1 + 1);
    const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    Response r;
    {
      std::lock_guard lock(mutex_);
      // The head is recorded before the lookup, so a request answered with 404 is listed too. The
      // response is copied under the lock, which is released before the sleep and the write.
      requests_.push_back(head);
      auto it = routes_.find(path);
      if (it == routes_.end()) {
        r.status = 404;
      } else {
        r = it->second;
      }
    }
    std::this_thread::sleep_for(r.delay);
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
    for (const std::string& h : r.headers) out += h + "\r\n";
    if (r.send_length) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += "\r\n" + r.body;
    std::size_t done = 0;
    while (done < out.size()) {
      const int n = SSL_write(ssl, out.data() + done, static_cast<int>(out.size() - done));
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  bool ok_ = false;
  std::string ca_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, Response> routes_;
  std::vector<std::string> requests_;
};

}  // namespace zv::testing
