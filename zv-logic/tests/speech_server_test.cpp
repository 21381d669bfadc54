// Conversations of the read-aloud thread with a scripted server, the start-up
// paths (spawning the server, refusing a stranger's socket) and one run
// against a private speech-dispatcher when it is installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "fake_ssip.h"
#include "zvlogic/speech.h"
#include "zvtest/env_var.h"
#include "zvtest/stderr_capture.h"
#include "zvtest/temp_dir.h"

namespace zv::speech {
namespace {

using namespace std::chrono_literals;
using zv::testing::EnvVar;
using zv::testing::FakeSsip;
using zv::testing::StderrCapture;
using zv::testing::TempDir;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class SpeechServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.bound()); }
  void TearDown() override {
    // The thread is never joined; it is over when its state channel closes,
    // and only then may the environment change again.
    if (states_) {
      handle_.reset();
      server_.kill();
      const auto deadline = std::chrono::steady_clock::now() + 15s;
      while (states_->wait_for(1s).status != task::Poll::Closed) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the thread did not end";
      }
    }
  }

  // Starts the client against the fake server, after the handshake.
  void start_client() {
    server_.listen();
    handle_ = start();
    ASSERT_TRUE(handle_.has_value());
    states_ = handle_->states;
    EXPECT_EQ(server_.lines(), (std::vector<std::string>{"SET self CLIENT_NAME user:zorvia:main",
                                                         "SET self NOTIFICATION all on"}));
  }

  // The next state posted, waiting up to 5 s; none when nothing came.
  std::optional<SpeechState> next_state() {
    task::Polled<SpeechState> p = states_->wait_for(5s);
    return p.status == task::Poll::Value ? p.value : std::nullopt;
  }
  // True when nothing more was posted (and the channel is open).
  bool no_state() { return states_->try_receive().status == task::Poll::Empty; }

  // Speaks and waits until the server queued the message.
  void speak_and_wait(std::string_view text) {
    speak(*handle_, text, "es_ES.UTF-8");
    ASSERT_EQ(next_state(), SpeechState::Speaking);
  }

  // The lines of one Speak from the fake's recording, starting at from.
  static std::vector<std::string> speak_lines(std::string_view language, std::string ssml) {
    return {"CANCEL self",           "SET self LANGUAGE " + std::string(language),
            "SET self SSML_MODE on", "SPEAK",
            std::move(ssml),         "."};
  }

  TempDir dir_;
  std::filesystem::path socket_ = dir_.path() / "speechd.sock";
  FakeSsip server_{socket_};
  StderrCapture log_{dir_.path() / "stderr.txt"};
  EnvVar address_{"SPEECHD_ADDRESS", "unix_socket:" + socket_.string()};
  EnvVar log_switch_{"ZV_SPEECH_LOG", ""};
  std::optional<SpeechHandle> handle_;
  std::shared_ptr<task::StreamReceiver<SpeechState>> states_;
};

TEST_F(SpeechServerTest, SpeakConversationAndTheEnd) {
  start_client();
  speak_and_wait("Hola.  ¿Qué tal?\nBien");
  EXPECT_EQ(server_.lines_from(2),
            speak_lines("es",
                        "<speak><mark name=\"0\"/>Hola. <mark name=\"1\"/>¿Qué tal? "
                        "<mark name=\"2\"/>Bien </speak>"));
  EXPECT_EQ(handle_->current(), SpeechState::Speaking);
  server_.mark("1", "0");
  server_.mark("1", "1");
  server_.end("1");
  EXPECT_EQ(next_state(), SpeechState::Idle);
  EXPECT_EQ(handle_->current(), SpeechState::Idle);
}

TEST_F(SpeechServerTest, PauseInTheThirdSentenceResumesFromItsMark) {
  start_client();
  speak_and_wait("Uno. Dos. Tres. Cuatro.");
  for (const char* mark : {"0", "1", "2"}) server_.mark("1", mark);
  ASSERT_TRUE(log_.wait_for("[voz] < 700 INDEX MARK", 3));
  const std::size_t before = server_.line_count();

  pause(*handle_);
  EXPECT_EQ(next_state(), SpeechState::Paused);
  // The paused utterance's CANCELED arrives after the reply and is ignored.
  ASSERT_TRUE(log_.wait_for("[voz] < 703 CANCELED"));
  EXPECT_EQ(server_.lines_from(before), std::vector<std::string>{"CANCEL self"});

  resume(*handle_);
  EXPECT_EQ(next_state(), SpeechState::Speaking);
  EXPECT_EQ(server_.lines_from(before + 1),
            (std::vector<std::string>{
                "CANCEL self", "SPEAK",
                "<speak><mark name=\"2\"/>Tres. <mark name=\"3\"/>Cuatro. </speak>", "."}));
  EXPECT_EQ(server_.playing(), "2");
}

TEST_F(SpeechServerTest, ResumeBeforeAnyMarkStartsAgain) {
  start_client();
  speak_and_wait("Uno. Dos.");
  pause(*handle_);
  EXPECT_EQ(next_state(), SpeechState::Paused);
  const std::size_t before = server_.line_count();
  resume(*handle_);
  EXPECT_EQ(next_state(), SpeechState::Speaking);
  const std::vector<std::string> lines = server_.lines_from(before);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "<speak><mark name=\"0\"/>Uno. <mark name=\"1\"/>Dos. </speak>");
}

TEST_F(SpeechServerTest, CommandsThatDoNothingPostNothing) {
  start_client();
  pause(*handle_);   // idle
  resume(*handle_);  // idle
  stop(*handle_);    // idle: cancels, posts nothing; a barrier for the two above
  ASSERT_TRUE(server_.wait_lines(3));
  ASSERT_TRUE(log_.wait_for("[voz] estado 0"));
  EXPECT_EQ(server_.lines_from(2), std::vector<std::string>{"CANCEL self"});
  EXPECT_TRUE(no_state());

  speak_and_wait("Hola.");
  const std::size_t before = server_.line_count();
  resume(*handle_);  // speaking
  pause(*handle_);
  EXPECT_EQ(next_state(), SpeechState::Paused);
  pause(*handle_);  // paused
  stop(*handle_);
  EXPECT_EQ(next_state(), SpeechState::Idle);
  EXPECT_EQ(server_.lines_from(before), (std::vector<std::string>{"CANCEL self", "CANCEL self"}));
}

TEST_F(SpeechServerTest, SpeakWithoutSentencesStopsWhatPlays) {
  start_client();
  // While idle: no traffic at all.
  speak(*handle_, " \n\t ", "es");
  ASSERT_TRUE(log_.wait_for("[voz] estado 0"));
  EXPECT_EQ(server_.line_count(), 2u);
  EXPECT_TRUE(no_state());

  // While speaking and while paused it is a stop.
  for (bool paused : {false, true}) {
    speak_and_wait("Hola.");
    if (paused) {
      pause(*handle_);
      ASSERT_EQ(next_state(), SpeechState::Paused);
    }
    const std::size_t before = server_.line_count();
    speak(*handle_, "   ", "es");
    EXPECT_EQ(next_state(), SpeechState::Idle);
    EXPECT_EQ(server_.lines_from(before), std::vector<std::string>{"CANCEL self"});
    EXPECT_EQ(server_.playing(), std::nullopt);
  }
}

TEST_F(SpeechServerTest, NewSpeakWhileSpeakingIgnoresTheOldCancel) {
  start_client();
  speak_and_wait("Primero.");
  const std::size_t before = server_.line_count();
  speak(*handle_, "Segundo.", "fr_FR");
  ASSERT_TRUE(server_.wait_lines(before + 6));
  ASSERT_TRUE(log_.wait_for("[voz] estado 1", 2));
  EXPECT_EQ(server_.lines_from(before),
            speak_lines("fr", "<speak><mark name=\"0\"/>Segundo. </speak>"));
  EXPECT_TRUE(log_.count("[voz] < 703 CANCELED") == 1);
  EXPECT_TRUE(no_state());  // still speaking: the CANCELED of message 1 was not ours
  server_.end("2");
  EXPECT_EQ(next_state(), SpeechState::Idle);
}

TEST_F(SpeechServerTest, EventsInsideAReplyAndALineInTwoParts) {
  // The reply to the message data carries a BEGIN event between its lines,
  // and its final line comes in two parts 300 ms apart.
  server_.script(".", {"225-1\r\n701-1\r\n701-5\r\n701 BEGIN\r\n225 OK MESS", "AGE QUEUED\r\n"},
                 300ms);
  start_client();
  speak_and_wait("Hola.");
  EXPECT_EQ(log_.count("[voz] < 225 OK MESSAGE QUEUED"), 1u);
  server_.end("1");  // the message id came from the reply's first line
  EXPECT_EQ(next_state(), SpeechState::Idle);
}

TEST_F(SpeechServerTest, StopWhileSpeakingIsTraced) {
  start_client();
  speak_and_wait("Hola.");
  stop(*handle_);
  EXPECT_EQ(next_state(), SpeechState::Idle);
  const std::string log = log_.text();
  EXPECT_NE(log.find("[voz] > CANCEL self\n[voz] < 213 OK CANCELED\n[voz] estado 0\n"),
            std::string::npos)
      << log;
  EXPECT_NE(
      log.find("[voz] > SET self CLIENT_NAME user:zorvia:main\n[voz] < 208 OK CLIENT NAME SET\n"),
      std::string::npos);
}

TEST_F(SpeechServerTest, KilledServerWhileIdleEndsTheThread) {
  start_client();
  server_.kill();
  EXPECT_EQ(states_->wait_for(5s).status, task::Poll::Closed);  // idle already: nothing posted
  EXPECT_EQ(handle_->current(), SpeechState::Idle);
  EXPECT_EQ(log_.count("[voz] conexión cortada: "), 1u);
  stop(*handle_);  // dropped silently
  speak(*handle_, "Nada.", "es");
}

TEST_F(SpeechServerTest, KilledServerWhileSpeakingPostsIdleThenCloses) {
  start_client();
  speak_and_wait("Hola.");
  server_.kill();
  EXPECT_EQ(next_state(), SpeechState::Idle);
  EXPECT_EQ(states_->wait_for(5s).status, task::Poll::Closed);
}

TEST_F(SpeechServerTest, LastHandleGoneEndsTheThread) {
  start_client();
  SpeechHandle copy = *handle_;
  handle_.reset();
  stop(copy);  // a copy still reaches the thread
  ASSERT_TRUE(server_.wait_lines(3));
  { SpeechHandle gone = std::move(copy); }
  EXPECT_EQ(states_->wait_for(5s).status, task::Poll::Closed);
  EXPECT_EQ(log_.count("conexión cortada"), 0u);
}

TEST_F(SpeechServerTest, NoTraceWithoutTheSwitch) {
  EnvVar no_log("ZV_SPEECH_LOG", nullptr);
  start_client();
  speak_and_wait("Hola.");
  stop(*handle_);
  EXPECT_EQ(next_state(), SpeechState::Idle);
  EXPECT_EQ(log_.text(), "");
}

TEST_F(SpeechServerTest, FailedHandshakeGivesNone) {
  server_.script("SET self NOTIFICATION all on", {});
  server_.listen();
  std::thread killer([this] {
    server_.wait_lines(2);
    server_.kill();
  });
  EXPECT_FALSE(start().has_value());
  killer.join();
}

TEST_F(SpeechServerTest, SpawnsTheServerWhenNoneListens) {
  // A stand-in "speech-dispatcher" on PATH notes how it was run; the fake
  // server comes up once it has.
  const auto bin = dir_.path() / "bin";
  std::filesystem::create_directories(bin);
  const auto note = dir_.path() / "spawned";
  const int leaked = ::open("/dev/null", O_RDONLY);  // inheritable
  ASSERT_GE(leaked, 0);
  {
    std::ofstream script(bin / "speech-dispatcher");
    script << "#!/bin/sh\n"
           << "out=$(readlink /proc/$$/fd/1)\n"
           << "{ echo \"$@\"; readlink /proc/$$/fd/0; echo \"$out\";\n"
           << "  [ -e /proc/$$/fd/" << leaked << " ] && echo leaked || echo closed; } > "
           << note.string() << ".part\n"
           << "mv " << note.string() << ".part " << note.string() << "\n";
  }
  std::filesystem::permissions(bin / "speech-dispatcher", std::filesystem::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  std::optional<EnvVar> path;
  path.emplace("PATH", bin.string() + ":" + (old_path ? old_path : ""));

  std::thread later([&] {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!std::filesystem::exists(note) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(250ms);  // a few refused connections first
    server_.listen();
  });
  handle_ = start();
  later.join();
  path.reset();
  ::close(leaked);
  ASSERT_TRUE(handle_.has_value());
  states_ = handle_->states;
  EXPECT_EQ(read_file(note), "--spawn\n/dev/null\n/dev/null\nclosed\n");
  EXPECT_EQ(server_.lines().size(), 2u);
}

TEST_F(SpeechServerTest, NoServerAfterSpawningGivesNone) {
  const auto bin = dir_.path() / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "speech-dispatcher") << "#!/bin/sh\nexit 1\n";
  std::filesystem::permissions(bin / "speech-dispatcher", std::filesystem::perms::owner_all);
  {
    EnvVar path("PATH", bin.string());
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(start().has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - began, 3s);
  }
  // Without the program there is no waiting at all.
  EnvVar path("PATH", (dir_.path() / "empty").string());
  EXPECT_FALSE(start().has_value());
}

// The socket is bound by us but listened on by a child that became another
// user: the peer credentials are those of the listener.
TEST_F(SpeechServerTest, RefusesAServerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    if (::listen(server_.listening_socket(), 1) != 0) ::_exit(4);
    const int fd = ::accept(server_.listening_socket(), nullptr, nullptr);
    if (fd < 0) ::_exit(5);
    char c;
    // The client must hang up without sending a byte.
    ::_exit(::read(fd, &c, 1) == 0 ? 0 : 1);
  }
  EXPECT_FALSE(start().has_value());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(log_.count("[voz] servidor rechazado: el socket pertenece al usuario 65534\n"), 1u);
}

// The real server, run privately: its own configuration with the espeak-ng
// module on ALSA's null device, its own socket and home folder.
TEST(SpeechDispatcherSmoke, SpeaksOneSentenceAndEndsIdle) {
  gchar* program = g_find_program_in_path("speech-dispatcher");
  if (program == nullptr || !std::filesystem::exists("/etc/speech-dispatcher/speechd.conf")) {
    g_free(program);
    GTEST_SKIP() << "speech-dispatcher is not installed";
  }
  TempDir dir;
  const auto conf = dir.path() / "conf";
  const auto home = dir.path() / "home";
  const auto sock = dir.path() / "speechd.sock";
  std::filesystem::copy("/etc/speech-dispatcher", conf, std::filesystem::copy_options::recursive);
  std::ofstream(conf / "speechd.conf", std::ios::app)
      << "\nAudioOutputMethod \"alsa\"\n"
      << "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
      << "DefaultModule espeak-ng\n";
  std::filesystem::create_directories(home);
  std::ofstream(home / ".asoundrc") << "pcm.!default { type null }\n";

  const std::string conf_s = conf.string();
  const std::string sock_s = sock.string();
  const gchar* argv[] = {program, "-s",          "-t", "30",           "-C",   conf_s.c_str(),
                         "-c",    "unix_socket", "-S", sock_s.c_str(), nullptr};
  gchar** envp = g_environ_setenv(g_get_environ(), "HOME", home.c_str(), TRUE);
  GPid pid = 0;
  GError* err = nullptr;
  const gboolean spawned = g_spawn_async(
      nullptr, const_cast<gchar**>(argv), envp,
      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                               G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, &pid, &err);
  g_strfreev(envp);
  g_free(program);
  ASSERT_TRUE(spawned) << (err ? err->message : "");

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(sock) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  std::optional<SpeechHandle> handle;
  {
    EnvVar address("SPEECHD_ADDRESS", "unix_socket:" + sock_s);
    handle = start();
  }

  std::vector<SpeechState> seen;
  if (handle) {
    speak(*handle, "Hola.", "es");
    while (seen.size() < 2) {
      task::Polled<SpeechState> p = handle->states->wait_for(20s);
      if (p.status != task::Poll::Value) break;
      seen.push_back(*p.value);
    }
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(seen, (std::vector<SpeechState>{SpeechState::Speaking, SpeechState::Idle}));
  auto states = handle->states;
  handle.reset();
  EXPECT_EQ(states->wait_for(5s).status, task::Poll::Closed);
}

}  // namespace
}  // namespace zv::speech
