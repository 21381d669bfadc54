#include "zvapp/document/reload.h"

#include <utility>
#include <vector>

namespace zv::document {
namespace {

void changed(DocumentView& v) {
  if (v.changed_listener) v.changed_listener();
}

}  // namespace

task::Task<std::optional<Snapshot>> apply_input(ViewPtr view) {
  co_return history::current_bytes(view->history);
}

task::Task<std::optional<Snapshot>> inspection_input(ViewPtr view) {
  co_return history::current_bytes(view->history);
}

task::Task<bool> reload_with(ViewPtr, Snapshot, std::optional<SecretString>) {
  co_return false;
}

task::Task<bool> reload_after_history(ViewPtr view, Snapshot bytes) {
  std::vector<std::optional<SecretString>> tries{std::nullopt};
  for (const auto& p : view->known_passwords) tries.emplace_back(p);
  WeakView weak = view;
  view.reset();
  for (auto& password : tries) {
    auto v = weak.lock();
    if (!v || v->shut_down) co_return false;
    auto rx = engine::reload_document(v->engine, v->id, bytes, password);
    v.reset();
    auto awaiting = engine::reload_document_reply(std::move(rx));
    engine::OpenReply reply = co_await awaiting;
    v = weak.lock();
    if (!v || v->shut_down) co_return false;
    if (!reply) continue;
    v->opened = std::move(*reply);
    v->password = password;
    after_load(v);
    changed(*v);
    co_return true;
  }
  if (auto v = weak.lock()) changed(*v);
  co_return false;
}

void reload_from_history(const ViewPtr& view, Snapshot snapshot) {
  task::spawn([](ViewPtr v, Snapshot bytes) -> task::Task<void> {
    auto reloading = reload_after_history(std::move(v), std::move(bytes));
    co_await std::move(reloading);
  }(view, std::move(snapshot)));
}

}  // namespace zv::document
