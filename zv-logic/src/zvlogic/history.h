// The undo history of one open document: whole-document snapshots, the one
// that is shown and the one that matches the file on disk. No widgets, no
// input or output; memory is bounded by an entry count and a byte budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zvcore/error.h"

namespace zv {

// A whole PDF, shared read-only with the engine and worker jobs.
using Snapshot = std::shared_ptr<const Bytes>;

struct History {
  std::optional<std::size_t> saved;  // the entry equal to the file on disk
  std::vector<Snapshot> entries;     // oldest first, never empty
  std::size_t current = 0;           // the entry shown
};

namespace history {

inline constexpr std::size_t kMaxEntries = 30;
inline constexpr std::uint64_t kMaxBytes = 1'073'741'824;

// The bounds push enforces; tests pass smaller ones instead of allocating
// gigabytes.
struct Limits {
  std::size_t max_entries = kMaxEntries;
  std::uint64_t max_bytes = kMaxBytes;
};

// A history holding only the opened bytes; they count as saved when they are
// the file's own content.
History new_history(Snapshot bytes, bool opened_from_file);

// Drops the redo entries, appends the snapshot as the current entry and trims
// the oldest entries while the history is over either limit. The current
// entry is never dropped, so one snapshot over the byte budget stays alone.
void push(History& h, Snapshot bytes, Limits limits = {});

// Steps back or forward and returns the snapshot to show; null at either end,
// where nothing changes.
Snapshot undo(History& h);
Snapshot redo(History& h);

const Snapshot& current_bytes(const History& h);
bool can_undo(const History& h);
bool can_redo(const History& h);
// False while the document has unsaved changes.
bool is_saved(const History& h);
// Called once the shown snapshot was written to the file.
void mark_saved(History& h);

// The entry holding this very snapshot (the same buffer, not equal bytes).
std::optional<std::size_t> index_of(const History& h, const Snapshot& bytes);
// Marks the entry holding the snapshot that was written as saved; when no
// entry holds it any more (trimmed or dropped as redo), nothing is saved. A
// write finishing after the history moved on thus never marks newer content.
void mark_saved(History& h, const Snapshot& written);
// Makes the entry holding the snapshot current again, as after a reload
// that failed to show the entry undo or redo moved to; false, changing
// nothing, when no entry holds it.
bool make_current(History& h, const Snapshot& shown);

}  // namespace history
}  // namespace zv
