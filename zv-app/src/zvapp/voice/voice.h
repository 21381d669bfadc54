// The read-aloud client that the document view runs, as the application's
// speech actions see it.
#pragma once

#include <gio/gio.h>

#include <optional>

#include "zvlogic/speech.h"

namespace zv::voice {

// The running client while a document is read aloud, none otherwise
// (main thread only): the one slot the document's "speak" fills and the
// application's pause, resume and stop use.
std::optional<speech::SpeechHandle>& current_client();

// Whether "speak" starts enabled in a new tab: asked of the system once,
// false for good after a client failed to start.
bool speech_available();
void mark_speech_unavailable();

// Pause while speaking, resume while paused, stop in both.
void update_speech_actions(GActionMap* app, speech::SpeechState state);

}  // namespace zv::voice
