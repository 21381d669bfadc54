// Read aloud as data: the application's speaking actions for a client state,
// what is read, and the rule that only one client start runs at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv::voice {

// Enabled states of "pause-speaking", "resume-speaking" and "stop-speaking"
// for a SpeechState byte (0 idle, 1 speaking, 2 paused).
struct SpeechActions {
  bool pause = false;
  bool resume = false;
  bool stop = false;
  bool operator==(const SpeechActions&) const = default;
};
SpeechActions speech_actions(std::uint8_t state);

// Whether a text holds nothing but white space: nothing to read.
bool is_blank(std::string_view text);
// What "speak" reads of a selection: its text, or none (the whole document)
// when there is no selection or its text is blank.
std::optional<std::string> selection_to_read(std::optional<std::string> selected);

// Starting the speech client takes seconds; a second "speak" meanwhile must
// not start a second client (two voices, one of them out of reach of stop).
// Texts asked for during a start wait here, the newest replacing older ones,
// and go to the client once it is up.
class StartGate {
 public:
  enum class Step : std::uint8_t {
    Speak,  // a client is running: speak the text now
    Start,  // start the client, then call started()
    Wait,   // a start is running; it will speak this text
  };
  Step request(std::string text, bool have_client);
  // The start ended; the text to speak when it gave a client, else none (the
  // waiting text is dropped).
  std::optional<std::string> started(bool ok);
  bool starting() const { return starting_; }

 private:
  bool starting_ = false;
  std::optional<std::string> pending_;
};

}  // namespace zv::voice
