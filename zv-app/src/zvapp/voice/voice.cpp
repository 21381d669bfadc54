/*
 * Keeps the read-aloud client and the cached answer on speech support in the shared context, and
 * matches the application's speech actions to the speech state.
 */
#include "zvapp/voice/voice.h"

#include "zvapp/context/context.h"

namespace zv::voice {

std::optional<speech::SpeechHandle>& current_client() {
  return context::context().speech_client;
}

namespace {

std::optional<bool>& available() {
  return context::context().speech_available;
}

}  // namespace

bool speech_available() {
  // Empty means not asked yet. mark_speech_unavailable stores false rather than clearing the
  // value, so the system is not asked again.
  if (!available()) available() = speech::is_available();
  return *available();
}

void mark_speech_unavailable() {
  available() = false;
}

void update_speech_actions(GActionMap* app, speech::SpeechState state) {
  auto set = [app](const char* name, bool on) {
    GAction* a = g_action_map_lookup_action(app, name);
    if (a != nullptr && G_IS_SIMPLE_ACTION(a)) g_simple_action_set_enabled(G_SIMPLE_ACTION(a), on);
  };
  set("pause-speaking", state == speech::SpeechState::Speaking);
  set("resume-speaking", state == speech::SpeechState::Paused);
  set("stop-speaking", state != speech::SpeechState::Idle);
}

}  // namespace zv::voice
