/*
 * Speaks the selection or the whole document through one speech client shared by the process. A
 * request without text first extracts it on a worker; the gate then decides whether to speak at
 * once, leave the text to a start already under way, or start a client. A watcher task follows
 * that client's states to update the speech actions, and empties the slot when they end. Views are
 * held weakly across waits, so work under way does not keep a closed tab alive.
 */
#include "zvapp/document/read_aloud.h"

#include <utility>

#include "zvapp/context/context.h"
#include "zvapp/document/text.h"
#include "zvapp/voice/voice.h"
#include "zvcore/tools/extract_text.h"
#include "zvcore/tools/unlock.h"
#include "zvlogic/i18n.h"
#include "zvlogic/job.h"
#include "zvlogic/view/error_text.h"
#include "zvlogic/view/voice.h"

namespace zv::document {
namespace {

const auto& speech_starter() {
  return context::context().seams.start_speech;
}

// One client start at a time for the whole process (main thread only).
voice::StartGate& start_gate() {
  return context::context().speech_start;
}

void toast(const DocumentView& view, std::string_view key) {
  show_toast(view, i18n::tr(key));
}

void update_actions(speech::SpeechState state) {
  GApplication* app = g_application_get_default();
  if (app != nullptr && G_IS_ACTION_MAP(app))
    voice::update_speech_actions(G_ACTION_MAP(app), state);
}

void speak_now(const speech::SpeechHandle& client, const std::string& text) {
  speech::speak(client, text, i18n::current_language());
}

}  // namespace

Result<std::string> extract_text_job(const Bytes& bytes,
                                     const std::optional<SecretString>& password) {
  if (!password) return extract_text::extract_text(bytes);
  Result<Bytes> plain = unlock::unlock(bytes, *password);
  if (!plain) return fail(std::move(plain.error()));
  return extract_text::extract_text(std::move(*plain));
}

std::optional<speech::SpeechHandle> start_speech_job() {
  // A starter set in the context's seams takes the place of the real client start.
  if (const auto& starter = speech_starter()) return starter();
  return speech::start();
}

task::Task<void> watch_speech(std::shared_ptr<task::StreamReceiver<speech::SpeechState>> states) {
  for (;;) {
    std::optional<speech::SpeechState> state = co_await states->next();
    if (!state) break;
    update_actions(*state);
  }
  // The client's thread has ended; the next "speak" starts a new one.
  auto& slot = voice::current_client();
  // Comparing the streams keeps a newer client: if another one has filled the slot meanwhile, it
  // must not be dropped here.
  if (slot && slot->states == states) slot.reset();
  update_actions(speech::SpeechState::Idle);
}

task::Task<void> read_aloud_text(ViewPtr view, std::optional<std::string> text) {
  const WeakView weak = view;
  if (!text) {
    // The current bytes as they are; a password that opened them decrypts
    // them on the worker, without asking again.
    auto job = task::run_job<Result<std::string>>(
        [bytes = history::current_bytes(view->history),
         password = view->password]() -> task::JobResult<Result<std::string>> {
          return extract_text_job(*bytes, password);
        });
    view.reset();
    task::JobResult<Result<std::string>> extracted = co_await std::move(job);
    view = view_from(weak);
    if (!view) co_return;
    // Two layers can fail: the outer one when the job gave no result, the inner one when unlocking
    // or extraction returned an error.
    if (!extracted) {
      toast(*view, "engine.error.parse");
      co_return;
    }
    if (!*extracted) {
      show_toast(*view, tools_panel::engine_error_text(extracted->error()));
      co_return;
    }
    text = std::move(**extracted);
  }
  // Checked before the gate, so blank text never starts a client.
  if (voice::is_blank(*text)) {
    toast(*view, "speak.noText");
    co_return;
  }

  voice::StartGate& gate = start_gate();
  switch (gate.request(*text, voice::current_client().has_value())) {
    case voice::StartGate::Step::Speak:
      speak_now(*voice::current_client(), *text);
      toast(*view, "speak.started");
      co_return;
    case voice::StartGate::Step::Wait:
      // The start under way reads this text instead of the earlier one.
      co_return;
    case voice::StartGate::Step::Start:
      break;
  }
  view.reset();
  auto starting = task::run_job<std::optional<speech::SpeechHandle>>(
      []() -> task::JobResult<std::optional<speech::SpeechHandle>> { return start_speech_job(); });
  task::JobResult<std::optional<speech::SpeechHandle>> started = co_await std::move(starting);
  const bool ok = started && started->has_value();
  // Reported on failure too, so the gate learns that the start is over. The pending text may not
  // be this call's: if A began the start and B was requested during it, B is spoken.
  std::optional<std::string> pending = gate.started(ok);
  if (!ok) {
    voice::mark_speech_unavailable();
    co_return;
  }
  speech::SpeechHandle client = std::move(**started);
  // The slot is filled before the watcher is spawned, because the watcher looks there for its own
  // client when the states end.
  voice::current_client() = client;
  task::spawn(watch_speech(client.states));
  if (pending) speak_now(client, *pending);
  // Speech goes on even if the tab has closed; only the toast needs the view.
  if ((view = view_from(weak))) toast(*view, "speak.started");
}

void read_aloud(const ViewPtr& view) {
  std::optional<std::string> selected;
  // Without a selection the text stays none, which makes the task read the whole document.
  if (view->text_selection) selected = selected_text(*view);
  task::spawn(read_aloud_text(view, voice::selection_to_read(std::move(selected))));
}

}  // namespace zv::document
