#include "zvlogic/history.h"

namespace zv::history {
namespace {

std::uint64_t total_bytes(const History& h) {
  std::uint64_t sum = 0;
  for (const Snapshot& s : h.entries) sum += s ? s->size() : 0;
  return sum;
}

}  // namespace

History new_history(Snapshot bytes, bool opened_from_file) {
  History h;
  h.entries.push_back(std::move(bytes));
  h.current = 0;
  if (opened_from_file) h.saved = 0;
  return h;
}

void push(History& h, Snapshot bytes, Limits limits) {
  const std::size_t old_current = h.current;
  h.entries.resize(old_current + 1);
  // The saved snapshot was one of the redo entries just dropped.
  if (h.saved && *h.saved > old_current) h.saved.reset();
  h.entries.push_back(std::move(bytes));
  h.current = old_current + 1;

  for (;;) {
    if (h.entries.size() <= limits.max_entries && total_bytes(h) <= limits.max_bytes) break;
    if (h.current == 0) break;
    h.entries.erase(h.entries.begin());
    --h.current;
    if (h.saved) {
      if (*h.saved == 0) {
        h.saved.reset();  // the snapshot that matched the file is gone
      } else {
        --*h.saved;
      }
    }
    if (h.entries.size() == 1) break;
  }
}

Snapshot undo(History& h) {
  if (h.current == 0) return nullptr;
  --h.current;
  return h.entries[h.current];
}

Snapshot redo(History& h) {
  if (h.current + 1 >= h.entries.size()) return nullptr;
  ++h.current;
  return h.entries[h.current];
}

const Snapshot& current_bytes(const History& h) {
  return h.entries[h.current];
}

bool can_undo(const History& h) {
  return h.current != 0;
}

bool can_redo(const History& h) {
  return h.current + 1 < h.entries.size();
}

bool is_saved(const History& h) {
  return h.saved && *h.saved == h.current;
}

void mark_saved(History& h) {
  h.saved = h.current;
}

std::optional<std::size_t> index_of(const History& h, const Snapshot& bytes) {
  if (!bytes) return std::nullopt;
  for (std::size_t i = 0; i < h.entries.size(); ++i) {
    if (h.entries[i] == bytes) return i;
  }
  return std::nullopt;
}

void mark_saved(History& h, const Snapshot& written) {
  // One buffer may sit in two entries; the shown one is then the saved one,
  // so the document does not look unsaved right after its own save.
  if (written && h.entries[h.current] == written) {
    h.saved = h.current;
    return;
  }
  h.saved = index_of(h, written);
}

bool make_current(History& h, const Snapshot& shown) {
  const auto index = index_of(h, shown);
  if (!index) return false;
  h.current = *index;
  return true;
}

}  // namespace zv::history
