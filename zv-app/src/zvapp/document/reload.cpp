#include "zvapp/document/reload.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zvapp/dialogs/alert.h"
#include "zvapp/dialogs/confirm.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/navigation.h"
#include "zvcore/tools/unlock.h"
#include "zvlogic/i18n.h"
#include "zvlogic/job.h"
#include "zvlogic/tools/reading.h"
#include "zvlogic/view/error_text.h"

namespace zv::document {
namespace {

constexpr const char* kReloadFailed = "No se pudo recargar el documento tras aplicar el cambio.";

void changed(DocumentView& v) {
  if (v.changed_listener) v.changed_listener();
}

std::uint32_t shown_page(const DocumentView& v) {
  return v.canvas != nullptr ? canvas::page_in_view(v.canvas) : 0;
}

void alert_kind(const DocumentView& v, const char* heading, CoreErrorKind kind) {
  dialogs::show_alert(v.root, i18n::tr(heading), tools_panel::engine_error_text(kind));
}

// A reload in flight is a change in progress: undo, redo, page operations
// and edits are refused until it has landed. Restores the earlier value, so
// holds nest.
class RunningHold {
 public:
  explicit RunningHold(const ViewPtr& view) : view_(view), before_(view->tool_running) {
    view->tool_running = true;
  }
  RunningHold(const RunningHold&) = delete;
  RunningHold& operator=(const RunningHold&) = delete;
  ~RunningHold() {
    if (ViewPtr v = view_.lock()) v->tool_running = before_;
  }

 private:
  WeakView view_;
  bool before_;
};

bool needs_password(CoreErrorKind kind) {
  return kind == CoreErrorKind::Encrypted || kind == CoreErrorKind::WrongPassword;
}

// The document's current bytes unlocked, once the user agreed to remove
// the protection: with the password the document was opened with, or, for
// one that opened without a prompt, the decrypted copy already made. None
// when declined or the view went.
struct Unlocked {
  Snapshot current;
  Result<Bytes> plain;
};

task::Task<std::optional<Unlocked>> unlock_current(ViewPtr view, std::optional<Bytes> decrypted) {
  const SecretString password = view->password.value_or(SecretString());
  Snapshot current = history::current_bytes(view->history);
  WeakView weak = view;
  GtkWidget* root = view->root;
  view.reset();
  auto asking = dialogs::confirm_remove_encryption(root);
  const bool confirmed = co_await std::move(asking);
  if (!confirmed || !view_from(weak)) co_return std::nullopt;
  if (decrypted) co_return Unlocked{current, std::move(*decrypted)};
  co_return Unlocked{current, unlock::unlock(*current, password)};
}

}  // namespace

task::Task<std::optional<Snapshot>> apply_input(ViewPtr view) {
  // A tab that is gone asks nothing and gives nothing.
  if (view->shut_down) co_return std::nullopt;
  std::optional<Bytes> decrypted;
  if (!view->password) {
    // A file protected only by an owner password opens without a prompt,
    // as if with the empty password: it is offered for removal the same way.
    Snapshot current = history::current_bytes(view->history);
    decrypted = tools::decrypted_copy(*current, SecretString());
    if (!decrypted) co_return current;
  }
  WeakView weak = view;
  auto unlocking = unlock_current(std::move(view), std::move(decrypted));
  std::optional<Unlocked> unlocked = co_await std::move(unlocking);
  ViewPtr v = view_from(weak);
  if (!unlocked || !v) co_return std::nullopt;
  if (!unlocked->plain) {
    alert_kind(*v, "No se pudo abrir el PDF.", unlocked->plain.error().kind);
    co_return std::nullopt;
  }
  auto plain = std::make_shared<const Bytes>(std::move(*unlocked->plain));
  auto reloading = reload_with(v, std::move(plain), std::nullopt);
  v.reset();
  const bool reloaded = co_await std::move(reloading);
  v = view_from(weak);
  if (!reloaded || !v) co_return std::nullopt;
  co_return history::current_bytes(v->history);
}

task::Task<std::optional<Snapshot>> inspection_input(ViewPtr view) {
  if (view->shut_down) co_return std::nullopt;
  // Read as the tab shows it: a protected document through a decrypted
  // copy, made on a worker with the password the tab holds (none: the
  // empty one). Nothing is asked and the document stays as it is.
  Snapshot current = history::current_bytes(view->history);
  const SecretString password = view->password.value_or(SecretString());
  view.reset();
  auto reading = task::run_job<Snapshot>([current, password]() -> task::JobResult<Snapshot> {
    if (std::optional<Bytes> plain = tools::decrypted_copy(*current, password)) {
      return std::make_shared<const Bytes>(std::move(*plain));
    }
    return current;
  });
  task::JobResult<Snapshot> read = co_await std::move(reading);
  // Bytes that could not be decrypted go to the operation as they are,
  // for it to say why it cannot read them.
  co_return read ? *read : current;
}

task::Task<bool> reload_with(ViewPtr view, Snapshot bytes, std::optional<SecretString> password,
                             UnchangedPages unchanged) {
  // Its document is closed in the engine: nothing to reload.
  if (view->shut_down) co_return false;
  const std::uint32_t keep = shown_page(*view);
  RunningHold hold(view);
  WeakView weak = view;
  auto rx = engine::reload_document(view->engine, view->id, bytes, password);
  view.reset();
  auto awaiting = engine::reload_document_reply(std::move(rx));
  engine::OpenReply reply = co_await std::move(awaiting);
  ViewPtr v = view_from(weak);
  if (!v) co_return false;
  if (!reply) {
    alert_kind(*v, kReloadFailed, reply.error().kind);
    co_return false;
  }
  DocumentView& d = *v;
  history::push(d.history, bytes);
  if (password && std::find(d.known_passwords.begin(), d.known_passwords.end(), *password) ==
                      d.known_passwords.end()) {
    d.known_passwords.push_back(*password);
  }
  d.password = std::move(password);
  d.opened = std::move(*reply);
  d.shown = std::move(bytes);
  after_load(v, unchanged, keep);
  changed(d);
  refresh_page_status(v);
  co_return true;
}

task::Task<bool> reload_after_history(ViewPtr view, Snapshot bytes,
                                      std::vector<SecretString> passwords, std::uint32_t keep) {
  RunningHold hold(view);
  WeakView weak = view;
  const engine::EngineHandle engine = view->engine;
  const engine::DocumentId id = view->id;
  view.reset();

  std::optional<SecretString> tried;
  auto awaiting = engine::reload_document_reply(engine::reload_document(engine, id, bytes, tried));
  engine::OpenReply reply = co_await std::move(awaiting);
  for (std::size_t next = 0;
       !reply && needs_password(reply.error().kind) && next < passwords.size() && view_from(weak);
       ++next) {
    tried = passwords[next];
    auto retry = engine::reload_document_reply(engine::reload_document(engine, id, bytes, tried));
    reply = co_await std::move(retry);
  }
  ViewPtr v = view_from(weak);
  if (!v) co_return false;
  DocumentView& d = *v;
  if (reply) {
    d.password = std::move(tried);
    d.opened = std::move(*reply);
    d.shown = std::move(bytes);
    after_load(v, {}, keep);
  } else {
    alert_kind(d, kReloadFailed, reply.error().kind);
    // The view still shows the last loaded content: the history's current
    // entry goes back to it, so saving and the next tool see what is shown.
    if (d.shown) history::make_current(d.history, d.shown);
  }
  changed(d);
  refresh_page_status(v);
  co_return static_cast<bool>(reply);
}

void reload_from_history(const ViewPtr& view, Snapshot snapshot) {
  const std::uint32_t keep = shown_page(*view);
  std::vector<SecretString> passwords = view->known_passwords;
  // Held from now on, before the task starts on the next main-loop turn.
  auto hold = std::make_unique<RunningHold>(view);
  task::spawn([](ViewPtr v, Snapshot bytes, std::vector<SecretString> tries, std::uint32_t page,
                 std::unique_ptr<RunningHold> held) -> task::Task<void> {
    auto reloading = reload_after_history(std::move(v), std::move(bytes), std::move(tries), page);
    co_await std::move(reloading);
    held.reset();
  }(view, std::move(snapshot), std::move(passwords), keep, std::move(hold)));
}

}  // namespace zv::document
