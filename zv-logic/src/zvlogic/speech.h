// Reading aloud through speech-dispatcher: its text protocol SSIP spoken
// directly over the server's UNIX-domain socket, and the read-aloud thread
// that owns the connection.
//
// speech::start connects (starting the server when needed) and starts the
// thread "zorvia-voz"; the rest of the program talks to it only through the
// SpeechHandle: commands in, state changes out. The thread is never joined:
// it touches only what it owns, its connection and the two channels.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zvlogic/storage.h"
#include "zvlogic/task.h"

namespace zv::speech {

using IoError = storage::IoError;

enum class SpeechState : std::uint8_t { Idle = 0, Speaking = 1, Paused = 2 };

struct Speak {
  std::string text;
  std::string language;  // SSIP language code, possibly empty
};
struct Pause {};
struct Resume {};
struct Stop {};
using SpeechCommand = std::variant<Speak, Pause, Resume, Stop>;

// Copies share one thread; when the last copy goes the thread ends.
struct SpeechHandle {
  task::StreamSender<SpeechCommand> commands;
  std::shared_ptr<std::atomic<std::uint8_t>> state;
  // Every new state in order, then closed when the thread has ended. Await
  // states->next() on the main context.
  std::shared_ptr<task::StreamReceiver<SpeechState>> states;

  SpeechState current() const { return static_cast<SpeechState>(state->load()); }
};

// A file descriptor closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// One open connection, owned by the read-aloud thread.
struct SpeechConnection {
  Fd read_fd;   // receive timeout of 200 ms
  Fd write_fd;  // a close-on-exec duplicate
  std::array<char, 8192> buffer{};
  std::size_t buffer_start = 0;
  std::size_t buffer_end = 0;
  std::string pending;  // an incomplete line; survives a read timeout
  std::vector<std::string> chunks;
  std::optional<std::string> message_id;
  std::vector<std::string> event_lines;
  std::size_t position = 0;
  std::shared_ptr<std::atomic<std::uint8_t>> state = std::make_shared<std::atomic<std::uint8_t>>(0);
  task::StreamSender<SpeechState> states;
  std::chrono::milliseconds reply_timeout{10000};
};

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // continuation lines and the final line
};

struct ReplyLine {
  int code = 0;
  bool final = false;
  std::string text;
};

// A line that longer without a line feed is invalid data.
inline constexpr std::size_t kMaxLine = 64 * 1024;

// ---- finding and starting the server ----

// From SPEECHD_ADDRESS ("unix_socket:" + path), else below XDG_RUNTIME_DIR.
std::optional<std::string> socket_path();
// A regular file named "speech-dispatcher" in some PATH entry.
bool dispatcher_on_path();
bool is_available();
// Connects (spawning the server when needed), shakes hands and starts the
// read-aloud thread; none when any of it fails.
std::optional<SpeechHandle> start();

// ---- text ----

// "pt_BR.UTF-8" → "pt".
std::string language_code(std::string_view locale);
std::vector<std::string> split_sentences(std::string_view text);
std::string build_ssml(const std::vector<std::string>& chunks, std::size_t start);
// As SSIP message data, the terminating "." line included.
std::string escape_data(std::string_view text);

// ---- the protocol ----

std::expected<Reply, IoError> send_command(SpeechConnection& conn, std::string_view command);
// A complete line with its line end, or none on a receive timeout.
std::expected<std::optional<std::string>, IoError> read_line(SpeechConnection& conn);
std::expected<Reply, IoError> wait_reply(SpeechConnection& conn);
std::optional<ReplyLine> parse_reply_line(std::string_view line);
std::expected<void, IoError> speak_from(SpeechConnection& conn, std::size_t start,
                                        const std::optional<std::string>& language);
void handle_event(SpeechConnection& conn, int code, bool final, std::string_view text);

// ---- the thread ----

void run_speech_thread(SpeechConnection conn, task::StreamReceiver<SpeechCommand> commands);
void set_state(SpeechConnection& conn, SpeechState state);

// Never block; dropped once the thread has ended.
void speak(const SpeechHandle& handle, std::string_view text, std::string_view locale);
void pause(const SpeechHandle& handle);
void resume(const SpeechHandle& handle);
void stop(const SpeechHandle& handle);

}  // namespace zv::speech
