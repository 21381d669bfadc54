/*
 * Decides which speaking actions are enabled, what text is read, and whether a request speaks,
 * starts a client or waits for one.
 */
#include "zvlogic/view/voice.h"

#include <utility>

namespace zv::voice {

SpeechActions speech_actions(std::uint8_t state) {
  return {state == 1, state == 2, state != 0};
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

std::optional<std::string> selection_to_read(std::optional<std::string> selected) {
  if (!selected || is_blank(*selected)) return std::nullopt;
  return selected;
}

StartGate::Step StartGate::request(std::string text, bool have_client) {
  if (starting_) {
    pending_ = std::move(text);
    return Step::Wait;
  }
  if (have_client) return Step::Speak;
  starting_ = true;
  pending_ = std::move(text);
  return Step::Start;
}

std::optional<std::string> StartGate::started(bool ok) {
  starting_ = false;
  // The exchange empties the slot before ok is looked at, so a text from a failed start cannot
  // turn up after a later one.
  std::optional<std::string> text = std::exchange(pending_, std::nullopt);
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace zv::voice
