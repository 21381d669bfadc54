// The read-aloud client that the document view runs, as the application's
// speech actions see it.
#pragma once

#include <gio/gio.h>

#include <optional>

#include "zvlogic/speech.h"

namespace zv::voice {

// The running client while a document is read aloud, none otherwise
// (main thread only).
std::optional<speech::SpeechHandle>& current_client();

// Pause while speaking, resume while paused, stop in both.
void update_speech_actions(GActionMap* app, speech::SpeechState state);

}  // namespace zv::voice
