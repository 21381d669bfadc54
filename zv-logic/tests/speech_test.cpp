// The read-aloud client's pieces that need no server: socket lookup, text
// cutting, SSML and message data, reply lines, and reading replies and
// events from a socket.
#include "zvlogic/speech.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "zvtest/env_var.h"
#include "zvtest/temp_dir.h"

namespace zv::speech {
namespace {

using namespace std::chrono_literals;
using zv::testing::EnvVar;
using zv::testing::TempDir;

// SPEECHD_ADDRESS decides first, and the runtime folder is used only when that address is unset,
// empty or not valid UTF-8, as the lone 0xff byte is not. An address that is set but names another
// kind of socket, or a unix socket without a path, gives no path at all; it does not fall back to
// the runtime folder.
TEST(SpeechSocketPath, FromTheEnvironment) {
  struct Case {
    const char* address;
    const char* runtime;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"unix_socket:/tmp/s", "/run/user/1", "/tmp/s"},
      {"inet_socket:localhost:6560", "/run/user/1", std::nullopt},
      {"unix_socket:", "/run/user/1", std::nullopt},
      {"", "/run/user/1", "/run/user/1/speech-dispatcher/speechd.sock"},
      {"\xff", "/run/user/1", "/run/user/1/speech-dispatcher/speechd.sock"},
      {nullptr, "/run/user/1", "/run/user/1/speech-dispatcher/speechd.sock"},
      {nullptr, "", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    EnvVar address("SPEECHD_ADDRESS", c.address);
    EnvVar runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(socket_path(), c.path) << (c.address ? c.address : "(unset)");
  }
}

TEST(SpeechAvailability, DispatcherOnPathAndSocket) {
  TempDir dir;
  const auto bin = dir.path() / "bin";
  const auto folder = dir.path() / "folder" / "speech-dispatcher";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(folder);
  std::ofstream(bin / "speech-dispatcher") << "";  // not executable: still counts
  std::filesystem::create_symlink(bin / "speech-dispatcher", dir.path() / "speech-dispatcher");

  // With both variables unset there is no socket path, as the last row of the socket table shows.
  // Availability then rests on PATH alone, so one expected value serves both checks in the loop.
  EnvVar no_address("SPEECHD_ADDRESS", nullptr);
  EnvVar no_runtime("XDG_RUNTIME_DIR", nullptr);
  struct Case {
    std::string path;
    bool found;
  };
  const Case cases[] = {
      {"::" + bin.string(), true},                                  // empty entries skipped
      {dir.path().string(), true},                                  // a link to a regular file
      {(dir.path() / "folder").string(), false},                    // a folder of that name
      {(dir.path() / "none").string() + ":" + bin.string(), true},  // later entries
      {"", false},
  };
  for (const Case& c : cases) {
    EnvVar path("PATH", c.path);
    EXPECT_EQ(dispatcher_on_path(), c.found) << c.path;
    EXPECT_EQ(is_available(), c.found) << c.path;
  }
  {
    // An unset PATH is a case apart from the empty one in the table, and it must not fall back to
    // some default search path.
    EnvVar no_path("PATH", nullptr);
    EXPECT_FALSE(dispatcher_on_path());
  }

  // A socket path that exists makes it available without the program.
  EnvVar empty_path("PATH", "");
  // The address stays the same for both checks, so only the new file can turn the answer. A file
  // that merely exists is enough: nothing listens on it, so availability says nothing about
  // whether a connection would succeed.
  EnvVar address("SPEECHD_ADDRESS", "unix_socket:" + (dir.path() / "sock").string());
  EXPECT_FALSE(is_available());
  dir.touch("sock");
  EXPECT_TRUE(is_available());
}

// The code is the part before the first separator, which may be an underscore, a hyphen or a dot,
// in lower case. No table of known languages is consulted: the locale "C" simply comes out as "c".
TEST(SpeechText, LanguageCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"pt_BR.UTF-8", "pt"}, {"zh-Hans", "zh"}, {"C", "c"}, {"", ""}, {"DE.utf8", "de"}};
  for (const auto& [locale, code] : cases) EXPECT_EQ(language_code(locale), code) << locale;
}

TEST(SpeechText, SentenceCutting) {
  using Chunks = std::vector<std::string>;
  const std::pair<std::string, Chunks> cases[] = {
      {"Hola.  ¿Qué tal?\nBien", {"Hola.", "¿Qué tal?", "Bien"}},
      {"Pi vale 3.14 aprox.", {"Pi vale 3.14 aprox."}},
      {"p. ej. a:b y e.g. x; fin", {"p.", "ej.", "a:b y e.g.", "x;", "fin"}},
      {"  uno\t\t dos \r\n\r\n tres!", {"uno dos", "tres!"}},
      {"これは文です。次の文！", {"これは文です。次の文！"}},
      {"これは文です。 次の文！", {"これは文です。", "次の文！"}},
      {"Fin?\u00a0Sí", {"Fin?", "Sí"}},  // no-break space is white space
      {" \n\t ", {}},
      {"", {}},
  };
  for (const auto& [input, chunks] : cases) EXPECT_EQ(split_sentences(input), chunks) << input;
}

TEST(SpeechText, SsmlMarksAndEscapes) {
  // The second argument is the chunk to start from, but marks keep their number in the whole list.
  // Starting at 1 therefore gives mark 1, not 0, and a mark reported later can be used directly as
  // a position in the chunks.
  EXPECT_EQ(build_ssml({"Hola.", "Adiós."}, 1), "<speak><mark name=\"1\"/>Adiós. </speak>");
  EXPECT_EQ(build_ssml({"a<b & c", "\"q\" 'x' >"}, 0),
            "<speak><mark name=\"0\"/>a&lt;b &amp; c <mark name=\"1\"/>\"q\" 'x' &gt; </speak>");
  // A start equal to the number of chunks is allowed and gives an empty document.
  EXPECT_EQ(build_ssml({"a"}, 1), "<speak></speak>");
}

// A line holding a single dot ends the message, so a line that begins with a dot gets a second
// one; otherwise the text "." would end the data early. CR LF, a lone CR and a lone LF each become
// one CR LF. The terminator adds its own line break even after text that already ends in one,
// which is why the fourth case shows two.
TEST(SpeechText, MessageData) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\r\n.\r\n"},
      {"<speak>x</speak>", "<speak>x</speak>\r\n.\r\n"},
      {".hidden\n..two\nplain", "..hidden\r\n...two\r\nplain\r\n.\r\n"},
      {"a\r\nb\rc\n", "a\r\nb\r\nc\r\n\r\n.\r\n"},
      {".", "..\r\n.\r\n"},
  };
  for (const auto& [input, data] : cases) EXPECT_EQ(escape_data(input), data) << input;
}

// Three digits come first, then a hyphen when more lines follow, or a space or the end of the line
// when this is the last. All trailing CR and LF characters are dropped, and the code is read as
// decimal, so 099 is 99.
TEST(SpeechProtocol, ReplyLines) {
  struct Case {
    const char* line;
    std::optional<ReplyLine> parsed;
  };
  const Case cases[] = {
      {"225-17\r\n", ReplyLine{225, false, "17"}},
      {"225 OK MESSAGE QUEUED\r\n", ReplyLine{225, true, "OK MESSAGE QUEUED"}},
      {"208\r\n\r\n", ReplyLine{208, true, ""}},
      {"700 INDEX MARK", ReplyLine{700, true, "INDEX MARK"}},
      {"099-x", ReplyLine{99, false, "x"}},
      {"20\r\n", std::nullopt},
      {"2a5 OK", std::nullopt},
      {"225:OK", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_reply_line(c.line);
    // This has to stop the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.parsed.has_value()) << c.line;
    if (!got) continue;
    EXPECT_EQ(got->code, c.parsed->code) << c.line;
    EXPECT_EQ(got->final, c.parsed->final) << c.line;
    EXPECT_EQ(got->text, c.parsed->text) << c.line;
  }
}

// A connection over one end of a socket pair; the test writes on the other.
struct Pair {
  SpeechConnection conn;
  Fd peer;

  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The 200 ms receive timeout lets a read on a quiet socket come back, so the tests can see a
    // timed-out read instead of hanging.
    timeval timeout{0, 200000};
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    conn.read_fd = Fd(fds[0]);
    // Both descriptors refer to the same socket, but dup gives each Fd a number of its own to
    // hold.
    conn.write_fd = Fd(::dup(fds[0]));
    peer = Fd(fds[1]);
  }
  void write(std::string_view s) const {
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    ASSERT_EQ(::send(peer.get(), s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  std::string read_peer() const {
    char buf[4096];
    // Without MSG_DONTWAIT this would block when the connection has sent nothing; as it is, that
    // case gives an empty string.
    const ssize_t n = ::recv(peer.get(), buf, sizeof(buf), MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
};

TEST(SpeechProtocol, LineInTwoPartsAcrossTimeouts) {
  Pair p;
  p.write("225-1");
  // There are two layers to the result: the outer one holds an error, the inner one is empty when
  // time ran out before a whole line arrived. A timeout is thus a success without a line.
  auto first = read_line(p.conn);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, std::nullopt);  // timed out; the part is kept
  std::this_thread::sleep_for(300ms);
  p.write("7\r\n225 OK\r\n");
  EXPECT_EQ(read_line(p.conn).value(), "225-17\r\n");
  EXPECT_EQ(read_line(p.conn).value(), "225 OK\r\n");  // from the buffer
}

TEST(SpeechProtocol, ReadErrors) {
  {
    Pair p;
    p.write("225 fin\r\n");
    // Closing the peer does not discard what it already sent, so the first read still gets its
    // line and only the second meets the end of the stream.
    p.peer = Fd();
    EXPECT_TRUE(read_line(p.conn).has_value());
    auto eof = read_line(p.conn);
    ASSERT_FALSE(eof.has_value());
    EXPECT_EQ(eof.error().code, std::errc::connection_reset);
  }
  {
    Pair p;
    // The byte 0xc3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue it.
    p.write("225 \xc3\x28\r\n");
    auto bad = read_line(p.conn);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, std::errc::illegal_byte_sequence);
  }
  {
    // A line is held to 64 KiB; the sender goes on without a line feed.
    Pair p;
    // Twenty blocks of 4096 bytes make 81920, past the limit of 65536. They are sent from a thread
    // because a full socket buffer could block the sender while nobody reads.
    std::thread writer([fd = p.peer.get()] {
      const std::string block(4096, 'x');
      for (int i = 0; i < 20; ++i) {
        if (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0) return;
      }
    });
    std::expected<std::optional<std::string>, IoError> r;
    do {
      r = read_line(p.conn);
    } while (r.has_value() && !r->has_value());
    // Join before the assertions: a failed ASSERT returns at once, and destroying a thread that is
    // still joinable ends the whole process.
    writer.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, std::errc::illegal_byte_sequence);
    // The limit may be overshot by at most one read buffer, which bounds the memory an endless
    // line can take.
    EXPECT_LE(p.conn.pending.size(), kMaxLine + p.conn.buffer.size());
  }
  {
    // A line of exactly 64 KiB is fine.
    Pair p;
    std::thread writer([fd = p.peer.get()] {
      const std::string line = std::string(kMaxLine, 'y') + "\n";
      ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    });
    std::expected<std::optional<std::string>, IoError> r;
    do {
      r = read_line(p.conn);
    } while (r.has_value() && !r->has_value());
    writer.join();
    ASSERT_TRUE(r.has_value());
    // The limit does not count the line feed, so the longest accepted result is 65537 bytes.
    EXPECT_EQ((*r)->size(), kMaxLine + 1);
  }
}

TEST(SpeechProtocol, EventsInsideAReply) {
  Pair p;
  p.conn.message_id = "17";
  p.conn.chunks = {"a", "b", "c", "d"};
  // An event block arrives between the lines of a reply. Its lines carry the message id 17, then
  // 4, then the mark 3, and the position must become 3. The unparsable line is skipped, and the
  // reply keeps its own two lines only.
  p.write(
      "225-17\r\nnoise\r\n700-17\r\n700-4\r\n700-3\r\n700 INDEX_MARK\r\n225 OK MESSAGE QUEUED\r\n");
  auto reply = wait_reply(p.conn);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->code, 225);
  EXPECT_EQ(reply->lines, (std::vector<std::string>{"17", "OK MESSAGE QUEUED"}));
  EXPECT_EQ(p.conn.position, 3u);
  EXPECT_TRUE(p.conn.event_lines.empty());
}

TEST(SpeechProtocol, EventsForOthersAreIgnored) {
  struct Case {
    std::optional<std::string> current;
    std::string lines;
    bool ends;  // the chunks are cleared and the state idle
  };
  const Case cases[] = {
      {"9", "702-9\r\n702-5\r\n702 END\r\n", true},
      {"9", "703-8\r\n703-5\r\n703 CANCELED\r\n", false},  // an older utterance
      {std::nullopt, "703-8\r\n703-5\r\n703 CANCELED\r\n", false},
      {std::nullopt, "702 END\r\n", true},  // no lines and no current id
      {"9", "702 END\r\n", false},
      {"9", "704-9\r\n704-5\r\n704 PAUSE\r\n", false},
  };
  // An ending event counts only if its id equals the current one, where no id matches no id. So
  // "702 END" alone ends speech when no message is current, but not when 9 is. A pause leaves the
  // chunks and the state as they are.
  for (const Case& c : cases) {
    Pair p;
    p.conn.message_id = c.current;
    p.conn.chunks = {"a"};
    p.conn.state->store(1);
    // The 208 line gives wait_reply something to return on, after it has gone through the event
    // before it.
    p.write(c.lines + "208 OK\r\n");
    ASSERT_TRUE(wait_reply(p.conn).has_value());
    EXPECT_EQ(p.conn.chunks.empty(), c.ends) << c.lines;
    EXPECT_EQ(p.conn.state->load(), c.ends ? 0 : 1) << c.lines;
  }
}

TEST(SpeechProtocol, ReplyTimeOut) {
  Pair p;
  // This is longer than the 200 ms receive timeout, so one quiet read is not yet the end of the
  // wait.
  p.conn.reply_timeout = 300ms;
  p.write("702-1\r\n");  // lines that are no reply do not extend the wait
  auto reply = wait_reply(p.conn);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().code, std::errc::timed_out);
}

TEST(SpeechProtocol, CommandsEndInCrLf) {
  Pair p;
  // The reply is queued before the command is sent, which lets one thread play both sides.
  p.write("213 OK CANCELED\r\n");
  auto reply = send_command(p.conn, "CANCEL self");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->code, 213);
  EXPECT_EQ(p.read_peer(), "CANCEL self\r\n");

  p.peer = Fd();
  EXPECT_FALSE(send_command(p.conn, "CANCEL self").has_value());  // no SIGPIPE either
}

TEST(SpeechProtocol, RefusedSpeakAndMessage) {
  struct Case {
    std::string replies;
    std::uint8_t state;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"213 OK\r\n201 OK\r\n219 OK\r\n230 OK\r\n225-3\r\n225 OK\r\n", 1, "3"},
      {"213 OK\r\n201 OK\r\n219 OK\r\n409 ERR RATE\r\n", 0, std::nullopt},
      {"213 OK\r\n201 OK\r\n219 OK\r\n230 OK\r\n301 ERR\r\n", 0, std::nullopt},
  };
  // A refusal, whether of the fourth command or of the message text after 230, is not an error for
  // the caller: speak_from still returns a value, but the state goes back to 0 and no id is kept.
  // On success the id is the 3 from the first 225 line.
  for (const Case& c : cases) {
    Pair p;
    p.conn.chunks = {"Hola."};
    // Starting from 1 means that a refused case passes only if speak_from itself resets the state.
    p.conn.state->store(1);
    p.write(c.replies);
    ASSERT_TRUE(speak_from(p.conn, 0, "es").has_value());
    EXPECT_EQ(p.conn.state->load(), c.state);
    EXPECT_EQ(p.conn.message_id, c.id);
  }
}

}  // namespace
}  // namespace zv::speech
