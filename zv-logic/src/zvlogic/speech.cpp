/*
 * Turns text into SSIP messages and keeps the reading state in step with the server's events.
 * start connects and hands the connection to a thread, where run_speech_thread alternates between
 * polling for commands and reading lines. handle_command turns a command into protocol exchanges
 * through speak_from and send_command, and wait_reply passes events that arrive amid a reply to
 * handle_event. The text is cut into numbered chunks whose numbers travel as SSML marks; a mark
 * event moves position, which is where a resume starts. message_id ties events to the current
 * message, so it has to be reset before a CANCEL is sent.
 */
#include "zvlogic/speech.h"

#include <fcntl.h>
#include <glib.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <type_traits>

#include "zvcore/posix.h"
#include "zvcore/utf8.h"
#include "zvlogic/text.h"

namespace zv::speech {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Also the longest that a command waits while the connection is quiet, because the thread polls
// for commands between reads. start stores it in tv_usec alone, so it must stay below one second.
constexpr auto kReceiveTimeout = 200ms;
constexpr auto kSpawnWait = 3s;
constexpr auto kConnectRetry = 100ms;
// Only the first and the third pending line of an event matter; a server
// that sends endless continuation lines must not grow our memory.
constexpr std::size_t kMaxEventLines = 16;

// Takes errno as an argument so that callers pass it on right after the failing call, before
// another call can overwrite it.
IoError os_error(int err) {
  std::error_code code(err, std::system_category());
  return {code, code.message()};
}

IoError error(std::errc kind, std::string message) {
  return {std::make_error_code(kind), std::move(message)};
}

// Looked up for every line: the switch may be set while the thread runs.
void trace(std::string_view text) {
  if (std::getenv("ZV_SPEECH_LOG") == nullptr) return;
  std::string line = "[voz] ";
  line += text;
  line += '\n';
  // One write per line, so that lines of two threads never interleave.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = posix::retry_eintr(
        [&] { return ::write(STDERR_FILENO, line.data() + done, line.size() - done); });
    // A failed write drops the rest of the line; tracing never makes its caller fail.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// An empty value or one that is not UTF-8 counts as unset, so callers fall through to their next
// source.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

// Returns an empty Fd on every failure, which lets start try again in a loop; a socket that failed
// to connect is closed by its Fd on the way out.
Fd connect_unix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Equal length is refused too: the zeroed address must keep at least one byte after the path as
  // its terminator. With a 108-byte sun_path the longest path is 107 bytes.
  if (path.size() >= sizeof(addr.sun_path)) return Fd();
  std::memcpy(addr.sun_path, path.data(), path.size());
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock) return Fd();
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    return Fd();
  }
  return sock;
}

// The text of the user's documents goes only to a server run by us or by
// the system: SPEECHD_ADDRESS may name anybody's socket.
bool trusted_peer(int sock) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    trace("servidor rechazado: no se pudo saber quién atiende el socket: " +
          os_error(errno).message);
    return false;
  }
  // Our effective user or root may serve the socket; any other user id makes start give up before
  // a byte is sent.
  if (peer.uid == ::geteuid() || peer.uid == 0) return true;
  trace("servidor rechazado: el socket pertenece al usuario " + std::to_string(peer.uid));
  return false;
}

// The daemon outlives us; g_spawn_sync closes our other descriptors so that
// it inherits none of them.
void spawn_dispatcher() {
  gchar* argv[] = {const_cast<gchar*>("speech-dispatcher"), const_cast<gchar*>("--spawn"), nullptr};
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                               G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  GError* err = nullptr;
  // Waits for the launching command to exit. Its failure is only cleared here, since start finds
  // out by itself when no socket answers before the deadline.
  if (!g_spawn_sync(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, nullptr, nullptr,
                    &err)) {
    g_clear_error(&err);
  }
}

// send may accept only part of the bytes, so the loop continues from the first unsent one. On an
// error the server may already hold half a line, so the connection cannot be used further; callers
// pass the error up and the thread ends.
std::expected<void, IoError> write_all(SpeechConnection& conn, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = posix::retry_eintr([&] {
      // Without MSG_NOSIGNAL, writing to a server that has gone would raise SIGPIPE and by default
      // kill the whole program; this way it comes back as EPIPE.
      return ::send(conn.write_fd.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    });
    if (n < 0) return std::unexpected(os_error(errno));
    if (n == 0)
      return std::unexpected(error(std::errc::io_error, "el socket no aceptó ningún byte"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Colons and semicolons count as well, which gives shorter chunks and so a resume point closer to
// where the reading stopped.
bool is_sentence_mark(char32_t c) {
  switch (c) {
    case U'.':
    case U'!':
    case U'?':
    case U':':
    case U';':
    case U'\u3002':
    case U'\uFF01':
    case U'\uFF1F':
      return true;
    default:
      return false;
  }
}

// White-space runs become single spaces; the ends are trimmed.
std::string squeeze(std::u32string_view chunk) {
  std::string out;
  bool space = false;
  for (char32_t c : chunk) {
    if (text::is_white_space(c)) {
      space = true;
      continue;
    }
    // The space is written only when another character follows, so trailing space never gets out,
    // and the check for empty output drops leading space: " a \t b " becomes "a b".
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    utf8::append(out, c);
  }
  return out;
}

std::optional<std::size_t> parse_index(std::string_view s) {
  // Nineteen digits always fit in 64 bits, so the multiplication below cannot overflow there;
  // twenty might not.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::size_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::size_t>(c - '0');
  }
  return v;
}

// An error returned from here ends the thread, so it is kept for a broken connection. Commands
// that do not suit the current state are ignored and count as success.
std::expected<void, IoError> handle_command(SpeechConnection& conn, SpeechCommand command) {
  const auto state = static_cast<SpeechState>(conn.state->load());
  // Forgetting the message id before the cancel makes its CANCELED event
  // someone else's: the chunks survive it.
  auto stop = [&]() -> std::expected<void, IoError> {
    conn.message_id.reset();
    conn.chunks.clear();
    if (auto r = send_command(conn, "CANCEL self"); !r) return std::unexpected(r.error());
    set_state(conn, SpeechState::Idle);
    return {};
  };
  if (auto* s = std::get_if<Speak>(&command)) {
    // The new chunks are stored while the old message may still be playing. That works because no
    // event is read before speak_from resets message_id; otherwise the end event of the old
    // message would clear the new chunks.
    conn.chunks = split_sentences(s->text);
    if (conn.chunks.empty()) {
      // Nothing to say ends what is playing; while idle nothing is sent.
      if (state == SpeechState::Idle) {
        set_state(conn, SpeechState::Idle);
        return {};
      }
      return stop();
    }
    return speak_from(conn, 0, s->language);
  }
  if (std::holds_alternative<Pause>(command)) {
    // Unlike stop, a pause keeps chunks and position, since a resume sends the remaining text
    // again as a new message. The server's own copy is cancelled, not paused.
    if (state != SpeechState::Speaking) return {};
    conn.message_id.reset();
    if (auto r = send_command(conn, "CANCEL self"); !r) return std::unexpected(r.error());
    set_state(conn, SpeechState::Paused);
    return {};
  }
  if (std::holds_alternative<Resume>(command)) {
    if (state != SpeechState::Paused) return {};
    const std::size_t from =
        conn.chunks.empty() ? 0 : std::min(conn.position, conn.chunks.size() - 1);
    // No language is passed, so the language and SSML settings of the last Speak stay in force on
    // this connection.
    return speak_from(conn, from, std::nullopt);
  }
  return stop();
}

}  // namespace

// Closes the descriptor held so far before taking the other. The self check keeps a self-move from
// closing the descriptor and then holding on to its number.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> socket_path() {
  // XDG_RUNTIME_DIR is not consulted once SPEECHD_ADDRESS names anything.
  if (auto address = env_text("SPEECHD_ADDRESS")) {
    constexpr std::string_view prefix = "unix_socket:";
    // The path must not be empty: "unix_socket:/run/x" gives "/run/x", while the bare prefix or
    // another address kind gives none.
    if (address->size() > prefix.size() && address->starts_with(prefix)) {
      return address->substr(prefix.size());
    }
    return std::nullopt;
  }
  if (auto runtime = env_text("XDG_RUNTIME_DIR")) {
    return *runtime + "/speech-dispatcher/speechd.sock";
  }
  return std::nullopt;
}

bool dispatcher_on_path() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // Empty entries, as in "/bin::/usr/bin", are skipped; the candidate would otherwise be
    // "/speech-dispatcher" in the root directory.
    if (!entry.empty()) {
      const std::string candidate = std::string(entry) + "/speech-dispatcher";
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// A cheap guess without connecting: a socket file exists or a server could be spawned. start can
// still return none after a true here.
bool is_available() {
  if (auto path = socket_path()) {
    struct stat st {};
    if (::stat(path->c_str(), &st) == 0) return true;
  }
  return dispatcher_on_path();
}

std::optional<SpeechHandle> start() {
  const std::optional<std::string> path = socket_path();
  // Without a path nothing is spawned either, because there would be no socket to connect to
  // afterwards.
  if (!path) return std::nullopt;
  Fd sock = connect_unix(*path);
  if (!sock) {
    // Checked first so that a missing program fails at once instead of after the three seconds of
    // retries.
    if (!dispatcher_on_path()) return std::nullopt;
    spawn_dispatcher();
    // The launcher may return before the socket accepts connections, so connecting is retried
    // every 100 ms up to the deadline.
    const auto deadline = Clock::now() + kSpawnWait;
    while (true) {
      if (Clock::now() >= deadline) return std::nullopt;
      sock = connect_unix(*path);
      if (sock) break;
      std::this_thread::sleep_for(kConnectRetry);  // resumed after a signal
    }
  }
  if (!trusted_peer(sock.get())) return std::nullopt;

  auto [command_tx, command_rx] = task::stream<SpeechCommand>();
  auto [state_tx, state_rx] = task::stream<SpeechState>();
  SpeechConnection conn;
  conn.states = std::move(state_tx);

  timeval timeout{};
  timeout.tv_usec = std::chrono::microseconds(kReceiveTimeout).count();
  if (::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0) {
    return std::nullopt;
  }
  // Both descriptors refer to the same socket, so the server sees the connection end only when
  // both are closed.
  conn.write_fd = Fd(::fcntl(sock.get(), F_DUPFD_CLOEXEC, 0));
  if (!conn.write_fd) return std::nullopt;
  conn.read_fd = std::move(sock);

  for (std::string_view command :
       {"SET self CLIENT_NAME user:zorvia:main", "SET self NOTIFICATION all on"}) {
    // Only a failed exchange counts here; the reply code is not looked at. These commands run on
    // the calling thread, which may wait up to reply_timeout for each.
    if (!send_command(conn, command)) return std::nullopt;
  }

  // Built before conn is moved into the thread, because it shares conn.state; after the move that
  // pointer is gone from conn.
  SpeechHandle handle{std::move(command_tx), conn.state,
                      std::make_shared<task::StreamReceiver<SpeechState>>(std::move(state_rx))};
  try {
    std::thread thread(
        [](SpeechConnection c, task::StreamReceiver<SpeechCommand> commands) {
          ::pthread_setname_np(::pthread_self(), "zorvia-voz");
          run_speech_thread(std::move(c), std::move(commands));
        },
        std::move(conn), std::move(command_rx));
    thread.detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return handle;
}

// Cuts at the first separator and lowers ASCII letters only, independent of the process locale:
// "EN-us" gives "en". Without a separator the whole string is kept, and an empty one stays empty.
std::string language_code(std::string_view locale) {
  const std::size_t end = locale.find_first_of("-_.");
  std::string code(locale.substr(0, end));
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return code;
}

// A mark ends a chunk only before white space or at the end of the text, so "Cost: 3.5 now. Next"
// gives "Cost:", "3.5 now." and "Next". Line breaks always end one. Chunks that squeeze to nothing
// are left out, so blank text gives an empty list, which handle_command treats as a stop.
std::vector<std::string> split_sentences(std::string_view input) {
  const std::u32string cps = utf8::decode(input);
  std::vector<std::string> chunks;
  std::u32string chunk;
  auto finish = [&] {
    std::string squeezed = squeeze(chunk);
    if (!squeezed.empty()) chunks.push_back(std::move(squeezed));
    chunk.clear();
  };
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == U'\r' || c == U'\n') {
      finish();
      continue;
    }
    chunk.push_back(c);
    if (!is_sentence_mark(c)) continue;
    if (i + 1 == cps.size()) {
      finish();
    } else if (text::is_white_space(cps[i + 1])) {
      finish();
      ++i;  // the white space after the mark is used up
    }
  }
  finish();
  return chunks;
}

// Marks carry the index in the whole list, not counted from start: a resume at 2 begins with mark
// "2", so positions reported later still fit conn.chunks.
std::string build_ssml(const std::vector<std::string>& chunks, std::size_t start) {
  std::string out = "<speak>";
  for (std::size_t i = start; i < chunks.size(); ++i) {
    out += "<mark name=\"";
    out += std::to_string(i);
    out += "\"/>";
    // Escaping byte by byte is fine for UTF-8, since the bytes of a multi-byte character never
    // equal these ASCII characters.
    for (char c : chunks[i]) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        default:
          out.push_back(c);
      }
    }
    out.push_back(' ');
  }
  out += "</speak>";
  return out;
}

// A line with a lone dot ends the message, so a dot at the start of a line is doubled: "a\n.b"
// becomes "a\r\n..b\r\n.\r\n". CR, LF and CRLF are first made one LF each, so that no line start
// is missed.
std::string escape_data(std::string_view input) {
  std::string normalized;
  normalized.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r') {
      normalized.push_back('\n');
      if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
    } else {
      normalized.push_back(input[i]);
    }
  }
  std::string out;
  std::string_view rest(normalized);
  while (true) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    if (line.starts_with('.')) out.push_back('.');
    out += line;
    out += "\r\n";
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  out += ".\r\n";
  return out;
}

// One command, one reply: it returns only after the final line has come, so replies cannot be
// mixed up between commands. Events read while waiting are handled on the way and may change the
// connection's state.
std::expected<Reply, IoError> send_command(SpeechConnection& conn, std::string_view command) {
  trace("> " + std::string(command));
  std::string line(command);
  line += "\r\n";
  if (auto w = write_all(conn, line); !w) return std::unexpected(w.error());
  return wait_reply(conn);
}

// Bytes move from buffer to pending until a line feed turns up. Data after it stays in buffer for
// the next call, so one recv can serve several lines. An error is final: the callers give up the
// connection.
std::expected<std::optional<std::string>, IoError> read_line(SpeechConnection& conn) {
  while (true) {
    if (conn.buffer_start < conn.buffer_end) {
      const char* begin = conn.buffer.data() + conn.buffer_start;
      const std::size_t available = conn.buffer_end - conn.buffer_start;
      const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
      const std::size_t take = lf ? static_cast<std::size_t>(lf - begin) + 1 : available;
      conn.pending.append(begin, take);
      conn.buffer_start += take;
      if (lf != nullptr) {
        std::string line = std::exchange(conn.pending, std::string());
        if (!utf8::is_valid(line)) {
          return std::unexpected(
              error(std::errc::illegal_byte_sequence, "datos no válidos: la línea no es UTF-8"));
        }
        trace("< " + std::string(text::trim_end(line)));
        return line;
      }
      // Tested only while no line feed has come, after each portion taken from buffer, so pending
      // passes the limit by at most one buffer.
      if (conn.pending.size() > kMaxLine) {
        return std::unexpected(error(std::errc::illegal_byte_sequence,
                                     "datos no válidos: una línea de más de 64 KiB"));
      }
      continue;
    }
    const ssize_t n = posix::retry_eintr(
        [&] { return ::recv(conn.read_fd.get(), conn.buffer.data(), conn.buffer.size(), 0); });
    if (n > 0) {
      conn.buffer_start = 0;
      conn.buffer_end = static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      return std::unexpected(error(std::errc::connection_reset, "el servidor cerró la conexión"));
    }
    // The receive timeout ran out. Whatever part of a line is in pending stays there, and the next
    // call goes on with it.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) return std::nullopt;
    return std::unexpected(os_error(errno));
  }
}

// Collects lines up to the final one and takes the code from that. Lines that do not parse are
// skipped. A silent server cannot hold it past the deadline for long, since read_line comes back
// with none after each receive timeout.
std::expected<Reply, IoError> wait_reply(SpeechConnection& conn) {
  const auto deadline = Clock::now() + conn.reply_timeout;
  Reply reply;
  while (true) {
    auto line = read_line(conn);
    if (!line) return std::unexpected(line.error());
    if (*line) {
      if (std::optional<ReplyLine> parsed = parse_reply_line(**line)) {
        if (parsed->code >= 700 && parsed->code <= 799) {
          handle_event(conn, parsed->code, parsed->final, parsed->text);
        } else {
          reply.lines.push_back(std::move(parsed->text));
          if (parsed->final) {
            reply.code = parsed->code;
            return reply;
          }
        }
      }
    }
    // Checked after lines too: a stream of events is no reply.
    if (Clock::now() >= deadline) {
      return std::unexpected(
          error(std::errc::timed_out, "speech-dispatcher no respondió en 10 segundos"));
    }
  }
}

// The fourth character decides: "225-21" is a continuation with text "21", "230 OK" is final, and
// a bare "250" is final with empty text. Any other fourth character makes the line invalid.
std::optional<ReplyLine> parse_reply_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.size() < 3) return std::nullopt;
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    code = code * 10 + (line[i] - '0');
  }
  if (line.size() == 3) return ReplyLine{code, true, {}};
  if (line[3] == ' ') return ReplyLine{code, true, std::string(line.substr(4))};
  if (line[3] == '-') return ReplyLine{code, false, std::string(line.substr(4))};
  return std::nullopt;
}

std::expected<void, IoError> speak_from(SpeechConnection& conn, std::size_t start,
                                        const std::optional<std::string>& language) {
  // Must come before the CANCEL: the event for the old message may arrive while its reply is
  // awaited, and with the old id still set it would clear the chunks about to be sent.
  conn.message_id.reset();
  if (auto r = send_command(conn, "CANCEL self"); !r) return std::unexpected(r.error());
  if (language) {
    for (const std::string& command :
         {"SET self LANGUAGE " + *language, std::string("SET self SSML_MODE on")}) {
      if (auto r = send_command(conn, command); !r) return std::unexpected(r.error());
    }
  }
  auto speak = send_command(conn, "SPEAK");
  if (!speak) return std::unexpected(speak.error());
  // A refusal is not a connection failure: the state goes to Idle and the thread lives on. The
  // text must not be sent then, as the server would read it as commands.
  if (speak->code != 230) {
    set_state(conn, SpeechState::Idle);
    return {};
  }
  // Set before any mark is reported, so that a pause before the first mark resumes at the same
  // chunk.
  conn.position = start;
  if (auto w = write_all(conn, escape_data(build_ssml(conn.chunks, start))); !w) {
    return std::unexpected(w.error());
  }
  auto queued = wait_reply(conn);
  if (!queued) return std::unexpected(queued.error());
  if (queued->code == 225) {
    // The first line of the reply is the message id, which handle_event compares with the first
    // line of each event.
    if (!queued->lines.empty()) conn.message_id = queued->lines.front();
    set_state(conn, SpeechState::Speaking);
  } else {
    set_state(conn, SpeechState::Idle);
  }
  return {};
}

// An event comes as several lines, possibly over several calls, and is judged only at its final
// one. The text of that line is not stored, so lines holds the continuation lines alone.
void handle_event(SpeechConnection& conn, int code, bool final, std::string_view line_text) {
  if (!final) {
    if (conn.event_lines.size() < kMaxEventLines) conn.event_lines.emplace_back(line_text);
    return;
  }
  // Emptied even when the event turns out not to be ours, or its lines would be taken for the
  // start of the next event.
  const std::vector<std::string> lines = std::exchange(conn.event_lines, {});
  // With no current message, an event that names an id belongs to an earlier one and is ignored;
  // only an event without continuation lines passes.
  const bool ours =
      conn.message_id ? !lines.empty() && lines.front() == *conn.message_id : lines.empty();
  if (!ours) return;
  // Either code finishes the current message. Clearing the chunks leaves nothing to resume.
  if (code == 702 || code == 703) {
    conn.message_id.reset();
    conn.chunks.clear();
    set_state(conn, SpeechState::Idle);
  } else if (code == 700 && lines.size() >= 3) {
    // The third line is the mark name from build_ssml: "3" makes chunk 3 the resume point. A name
    // that is not a number leaves position as it was.
    if (auto mark = parse_index(lines[2])) conn.position = *mark;
  }
}

void run_speech_thread(SpeechConnection conn, task::StreamReceiver<SpeechCommand> commands) {
  try {
    while (true) {
      task::Polled<SpeechCommand> next = commands.try_receive();
      // Waiting commands go first; the connection is read only when there are none. read_line
      // doubles as the sleep of this loop, so an idle thread wakes about every 200 ms.
      if (next.status == task::Poll::Empty) {
        auto line = read_line(conn);
        if (!line) {
          trace("conexión cortada: " + line.error().message);
          break;
        }
        if (*line) {
          if (auto parsed = parse_reply_line(**line);
              parsed && parsed->code >= 700 && parsed->code <= 799) {
            handle_event(conn, parsed->code, parsed->final, parsed->text);
          }
        }
        continue;
      }
      if (next.status == task::Poll::Closed) break;
      if (auto done = handle_command(conn, std::move(*next.value)); !done) {
        trace("orden fallida: " + done.error().message);
        break;
      }
    }
  } catch (const std::exception& e) {
    // Out of memory on a huge text: the thread ends as after any failure.
    trace(std::string("orden fallida: ") + e.what());
  }
  // Idle goes out before the channel is released, so a receiver that was told of Speaking or
  // Paused sees the reading end before the stream closes.
  set_state(conn, SpeechState::Idle);
  conn.states.release();
  commands = task::StreamReceiver<SpeechCommand>();
  // The connection goes with this frame, closing both sockets.
}

void set_state(SpeechConnection& conn, SpeechState state) {
  const auto value = static_cast<std::uint8_t>(state);
  trace("estado " + std::to_string(value));
  // Only a change is sent: a new Speak during Speaking stores the same value and notifies nobody.
  // The atomic is updated first, so current() is never behind the notification.
  if (conn.state->exchange(value) != value) conn.states.send(state);
}

void speak(const SpeechHandle& handle, std::string_view text, std::string_view locale) {
  // Text and language are copied into the command, so the caller's views need to live only until
  // this returns.
  handle.commands.send(Speak{std::string(text), language_code(locale)});
}

void pause(const SpeechHandle& handle) {
  handle.commands.send(Pause{});
}

void resume(const SpeechHandle& handle) {
  handle.commands.send(Resume{});
}

void stop(const SpeechHandle& handle) {
  handle.commands.send(Stop{});
}

}  // namespace zv::speech
