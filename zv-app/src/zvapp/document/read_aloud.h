// Read aloud: the document's text spoken through the one speech client of
// the process.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zvapp/document/view.h"
#include "zvcore/secret.h"
#include "zvlogic/speech.h"
#include "zvlogic/task.h"

namespace zv::document {

// "doc.speak": the selected text, else the whole document.
void read_aloud(const ViewPtr& view);
// The same as a task; text none reads the whole document.
task::Task<void> read_aloud_text(ViewPtr view, std::optional<std::string> text);

// The worker bodies. A document opened with a password is decrypted first:
// the text extractor refuses encrypted input.
Result<std::string> extract_text_job(const Bytes& bytes,
                                     const std::optional<SecretString>& password);
std::optional<speech::SpeechHandle> start_speech_job();

// Follows one client's states until its thread ends, then empties the slot.
task::Task<void> watch_speech(std::shared_ptr<task::StreamReceiver<speech::SpeechState>> states);

}  // namespace zv::document
