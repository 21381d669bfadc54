// A scripted stand-in for speech-dispatcher on a UNIX socket: it records
// every line the client sends, answers the commands the client uses as the
// real server does, and sends events when the test says so.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zv::testing {

// One background thread accepts a single client, splits its input into lines and answers them,
// while the test thread scripts replies, waits for lines and sends events. mutex_ guards the state
// both threads share, and write_mutex_ keeps one send() from mixing with another on the socket.
// Code that needs both takes write_mutex_ first, and keeping that order avoids a deadlock. A
// scripted reply must be queued before the client sends its line, or the default answer goes out.
class FakeSsip {
 public:
  static constexpr const char* kClientId = "5";

  // Binds the socket; listen() starts serving.
  explicit FakeSsip(std::filesystem::path path) : path_(std::move(path)) {
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    // A failed bind leaves -1 here, which is what bound() reports and what the destructor checks
    // before it touches the socket.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      ::close(listen_fd_);
      listen_fd_ = -1;
    }
  }
  ~FakeSsip() {
    // The flag is set and both sockets are shut down before the join, because the thread may be
    // blocked in accept4 or recv. The listening descriptor is closed only after the join, so the
    // thread cannot use a number that has been reused.
    stopping_ = true;
    if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
    kill();
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
  }
  FakeSsip(const FakeSsip&) = delete;
  FakeSsip& operator=(const FakeSsip&) = delete;

  bool bound() const { return listen_fd_ >= 0; }
  int listening_socket() const { return listen_fd_; }

  void listen() {
    ::listen(listen_fd_, 4);
    thread_ = std::thread([this] { serve(); });
  }

  // The next reply to this line (a command, or "." for the end of message
  // data) is sent as these parts, with the gap between them.
  void script(std::string line, std::vector<std::string> parts,
              std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
    std::lock_guard lock(mutex_);
    // Replies for the same line queue up and are used once each, oldest first; after that the
    // default reply applies again.
    scripted_[std::move(line)].push_back({std::move(parts), gap});
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines from index from on.
  std::vector<std::string> lines_from(std::size_t from) const {
    std::lock_guard lock(mutex_);
    if (from >= lines_.size()) return {};
    return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
  }
  std::size_t line_count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  // Waits up to 5 s until at least n lines came.
  bool wait_lines(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so lines that came earlier count at once. The
    // result is false on a timeout.
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return lines_.size() >= n; });
  }
  bool wait_connected() {
    std::unique_lock lock(mutex_);
    // client_ goes back to -1 when serving ends, so this reports a present connection, not a past
    // one.
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return client_ >= 0; });
  }

  // The message id of the utterance being played, if any.
  std::optional<std::string> playing() const {
    std::lock_guard lock(mutex_);
    return playing_;
  }

  // An event for the message: the id line, the client line, extra lines,
  // then the final line.
  void event(int code, const std::string& message, std::vector<std::string> extra,
             const std::string& final_text) {
    const std::string c = std::to_string(code);
    // A dash after the code means more lines follow, a space marks the last. Code 700, message "1"
    // and extra "m" give "700-1", "700-5", "700-m", then "700 INDEX MARK".
    std::string raw = c + "-" + message + "\r\n" + c + "-" + kClientId + "\r\n";
    for (const std::string& e : extra) raw += c + "-" + e + "\r\n";
    raw += c + " " + final_text + "\r\n";
    send(raw);
  }
  void mark(const std::string& message, const std::string& name) {
    event(700, message, {name}, "INDEX MARK");
  }
  void end(const std::string& message) {
    {
      std::lock_guard lock(mutex_);
      // Only the matching message is cleared, so a late end for an older one leaves the current
      // one playing. This happens before the event goes out, so playing() is already empty when
      // the client reacts.
      if (playing_ == message) playing_.reset();
    }
    event(702, message, {}, "END");
  }

  void send(const std::string& raw) {
    std::lock_guard lock(write_mutex_);
    int fd;
    {
      // mutex_ is released before writing, so a blocked write does not stop other threads from
      // reading the state. The descriptor stays open meanwhile, since serve() needs write_mutex_
      // to close it.
      std::lock_guard l(mutex_);
      fd = client_;
    }
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < raw.size()) {
      // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
      // peer into an error return instead of a SIGPIPE that would end the test process.
      const ssize_t n = ::send(fd, raw.data() + done, raw.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // The server dies: the connection closes.
  void kill() {
    std::lock_guard lock(mutex_);
    // Shutdown wakes the blocked recv but leaves the descriptor to serve(), which alone closes it.
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    killed_ = true;
  }

 private:
  struct Scripted {
    std::vector<std::string> parts;
    std::chrono::milliseconds gap;
  };

  void serve() {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
      std::lock_guard lock(mutex_);
      client_ = fd;
      // A kill() that ran before the accept found no client to shut down, so the flag is applied
      // here.
      if (killed_) ::shutdown(fd, SHUT_RDWR);
      changed_.notify_all();
    }
    // Holds an unfinished line between reads: "SPE" followed by "AK\r\n" still gives one line,
    // "SPEAK".
    std::string pending;
    char buf[4096];
    bool data = false;
    while (!stopping_) {
      const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t lf;
      while ((lf = pending.find("\r\n")) != std::string::npos) {
        std::string line = pending.substr(0, lf);
        pending.erase(0, lf + 2);
        {
          std::lock_guard lock(mutex_);
          // The line is recorded before it is answered, so a client that has the reply can count
          // on the line being in lines().
          lines_.push_back(line);
          changed_.notify_all();
        }
        if (data) {
          if (line == ".") {
            data = false;
            // queued_reply() runs before answer() looks for a script, so the message gets its
            // number and becomes the playing one even when a scripted reply replaces the text.
            answer(".", queued_reply());
          }
          continue;
        }
        if (line == "SPEAK") data = true;
        answer(line, default_reply(line));
      }
    }
    // Taking write_mutex_ waits for a send() in progress, so the descriptor is not closed under
    // it.
    std::lock_guard write_lock(write_mutex_);
    std::lock_guard lock(mutex_);
    client_ = -1;
    ::close(fd);
  }

  std::string queued_reply() {
    std::lock_guard lock(mutex_);
    playing_ = std::to_string(++messages_);
    return "225-" + *playing_ + "\r\n225 OK MESSAGE QUEUED\r\n";
  }

  std::string default_reply(const std::string& line) {
    if (line.starts_with("SET self CLIENT_NAME")) return "208 OK CLIENT NAME SET\r\n";
    if (line.starts_with("SET self NOTIFICATION")) return "220 OK NOTIFICATION SET\r\n";
    if (line.starts_with("SET self LANGUAGE")) return "201 OK LANGUAGE SET\r\n";
    if (line.starts_with("SET self SSML_MODE")) return "219 OK SSML MODE SET\r\n";
    if (line == "SPEAK") return "230 OK RECEIVING DATA\r\n";
    if (line == "CANCEL self") return "213 OK CANCELED\r\n";
    return "300 ERR UNKNOWN COMMAND\r\n";
  }

  void answer(const std::string& line, std::string reply) {
    std::optional<Scripted> scripted;
    std::optional<std::string> cancelled;
    {
      std::lock_guard lock(mutex_);
      auto it = scripted_.find(line);
      if (it != scripted_.end() && !it->second.empty()) {
        scripted = std::move(it->second.front());
        it->second.pop_front();
      }
      // Taking the id and clearing it is one step under the lock, so a second cancel finds nothing
      // and sends no second event.
      if (line == "CANCEL self") cancelled = std::exchange(playing_, std::nullopt);
    }
    if (scripted) {
      for (std::size_t i = 0; i < scripted->parts.size(); ++i) {
        // No lock is held while sleeping, so an event from the test can land between two parts of
        // a reply.
        if (i > 0) std::this_thread::sleep_for(scripted->gap);
        send(scripted->parts[i]);
      }
    } else {
      send(reply);
    }
    // As the real server does, a cancelled utterance reports CANCELED.
    if (cancelled) event(703, *cancelled, {}, "CANCELED");
  }

  std::filesystem::path path_;
  int listen_fd_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::mutex write_mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::map<std::string, std::deque<Scripted>> scripted_;
  std::optional<std::string> playing_;
  int messages_ = 0;
  int client_ = -1;
  bool killed_ = false;
  // Atomic because the serving loop reads it without holding mutex_.
  std::atomic<bool> stopping_ = false;
};

}  // namespace zv::testing
