#include "zvlogic/history.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

Snapshot bytes_of(std::size_t n, std::uint8_t fill = 0) {
  return std::make_shared<const Bytes>(n, fill);
}

// A distinct small snapshot per step, recognisable by its first byte.
Snapshot step(std::uint8_t n) {
  return bytes_of(1, n);
}

TEST(History, StartsWithTheOpenedBytes) {
  History from_file = history::new_history(step(0), true);
  EXPECT_TRUE(history::is_saved(from_file));
  EXPECT_FALSE(history::can_undo(from_file));
  EXPECT_FALSE(history::can_redo(from_file));
  EXPECT_EQ(history::undo(from_file), nullptr);
  EXPECT_EQ(history::redo(from_file), nullptr);

  // Bytes that are not a file's own content are unsaved until written.
  History from_bytes = history::new_history(step(0), false);
  EXPECT_EQ(from_bytes.saved, std::nullopt);
  EXPECT_FALSE(history::is_saved(from_bytes));
  history::mark_saved(from_bytes);
  EXPECT_TRUE(history::is_saved(from_bytes));
}

TEST(History, UndoRedoHandOutTheStoredBuffers) {
  Snapshot a = step(0), b = step(1);
  History h = history::new_history(a, true);
  history::push(h, b);
  EXPECT_EQ(history::current_bytes(h), b);
  EXPECT_EQ(history::undo(h), a);  // the same buffer, not a copy
  EXPECT_TRUE(history::can_redo(h));
  EXPECT_EQ(history::redo(h), b);
  EXPECT_EQ(history::redo(h), nullptr);
  EXPECT_EQ(h.current, 1u);
}

TEST(History, ThirtyEntries) {
  History h = history::new_history(step(0), true);
  for (std::uint8_t i = 1; i <= 29; ++i) history::push(h, step(i));
  EXPECT_EQ(h.entries.size(), 30u);
  EXPECT_EQ(h.saved, 0u);

  // The 30th change drops the opened snapshot, and with it the saved mark.
  history::push(h, step(30));
  EXPECT_EQ(h.entries.size(), 30u);
  EXPECT_EQ(h.current, 29u);
  EXPECT_EQ(h.saved, std::nullopt);
  EXPECT_EQ((*h.entries.front())[0], 1);
  int undos = 0;
  while (history::undo(h)) ++undos;
  EXPECT_EQ(undos, 29);
  EXPECT_FALSE(history::is_saved(h));
}

TEST(History, SavedIndexFollowsTrimming) {
  History h = history::new_history(step(0), false);
  for (std::uint8_t i = 1; i <= 5; ++i) history::push(h, step(i));
  history::mark_saved(h);  // entry 5
  for (std::uint8_t i = 6; i <= 30; ++i) history::push(h, step(i));
  // Entry 0 was dropped once: the saved entry moved down by one.
  EXPECT_EQ(h.saved, 4u);
  EXPECT_EQ((*h.entries[*h.saved])[0], 5);
}

TEST(History, ByteBudgetUsesTheDefaultLimit) {
  // 17 entries sharing one 64 MiB buffer add up past 1 GiB; 16 of them are
  // exactly 1 GiB, which is still allowed.
  Snapshot big = bytes_of(64u << 20);
  History h = history::new_history(big, true);
  for (int i = 0; i < 16; ++i) history::push(h, big);
  EXPECT_EQ(h.entries.size(), 16u);
  EXPECT_EQ(h.current, 15u);
  EXPECT_EQ(h.saved, std::nullopt);
}

// Sizes below stand for MiB against a budget of 1024 "MiB".
constexpr history::Limits kScaled{30, 1024};

TEST(History, ByteBudgetDropsTheOldest) {
  History h = history::new_history(bytes_of(400), true);
  history::push(h, bytes_of(400), kScaled);
  EXPECT_EQ(h.entries.size(), 2u);
  history::push(h, bytes_of(400), kScaled);
  EXPECT_EQ(h.entries.size(), 2u);
  EXPECT_EQ(h.current, 1u);
  EXPECT_EQ(h.saved, std::nullopt);
}

TEST(History, OversizedSnapshotStaysAlone) {
  History h = history::new_history(bytes_of(10), true);
  history::push(h, bytes_of(10), kScaled);
  history::push(h, bytes_of(1536), kScaled);
  EXPECT_EQ(h.entries.size(), 1u);
  EXPECT_EQ(h.current, 0u);
  EXPECT_EQ(h.entries[0]->size(), 1536u);
  EXPECT_FALSE(history::can_undo(h));
  EXPECT_FALSE(history::can_redo(h));
}

TEST(History, PushDropsRedoEntries) {
  History h = history::new_history(step(0), true);
  history::push(h, step(1));
  history::push(h, step(2));
  history::mark_saved(h);  // saved at the newest entry
  history::undo(h);
  history::undo(h);
  history::push(h, step(3));
  EXPECT_EQ(h.entries.size(), 2u);
  EXPECT_EQ((*history::current_bytes(h))[0], 3);
  EXPECT_FALSE(history::can_redo(h));
  // The saved snapshot was a dropped redo entry.
  EXPECT_EQ(h.saved, std::nullopt);

  // A saved entry at or before the current one survives.
  History k = history::new_history(step(0), true);
  history::push(k, step(1));
  history::undo(k);
  history::push(k, step(2));
  EXPECT_EQ(k.saved, 0u);
}

TEST(History, SaveUndoRedo) {
  History h = history::new_history(step(0), false);
  history::push(h, step(1));
  history::mark_saved(h);
  history::undo(h);
  EXPECT_FALSE(history::is_saved(h));
  history::redo(h);
  EXPECT_TRUE(history::is_saved(h));
}

// A write marks the entry it wrote, found by buffer identity: equal bytes in
// another entry do not count, and a written entry trimmed away leaves
// nothing saved.
TEST(History, SavedMarksTheWrittenSnapshot) {
  const Snapshot written = step(0);
  History h = history::new_history(written, false);
  history::push(h, step(1));  // a tool result landing while the file is written
  history::mark_saved(h, written);
  EXPECT_EQ(h.saved, 0u);
  EXPECT_FALSE(history::is_saved(h));
  history::undo(h);
  EXPECT_TRUE(history::is_saved(h));

  // Same bytes, another buffer: not what was written.
  History twin = history::new_history(step(0), false);
  history::mark_saved(twin, written);
  EXPECT_EQ(twin.saved, std::nullopt);

  // The written entry dropped as a redo entry.
  History redo = history::new_history(step(0), true);
  const Snapshot newer = step(1);
  history::push(redo, newer);
  history::undo(redo);
  history::push(redo, step(2));
  history::mark_saved(redo, newer);
  EXPECT_EQ(redo.saved, std::nullopt);

  // Trimmed as the oldest entry.
  History trimmed = history::new_history(written, false);
  history::push(trimmed, step(1), {.max_entries = 2});
  history::push(trimmed, step(2), {.max_entries = 2});
  history::mark_saved(trimmed, written);
  EXPECT_EQ(trimmed.saved, std::nullopt);
  history::mark_saved(trimmed, nullptr);
  EXPECT_EQ(trimmed.saved, std::nullopt);

  // One buffer in two entries: the shown one counts, else the first.
  const Snapshot twice = step(1);
  History repeated = history::new_history(step(0), true);
  history::push(repeated, twice);
  history::push(repeated, step(2));
  history::push(repeated, twice);
  history::mark_saved(repeated, twice);
  EXPECT_EQ(repeated.saved, 3u);
  EXPECT_TRUE(history::is_saved(repeated));
  history::undo(repeated);
  history::mark_saved(repeated, twice);
  EXPECT_EQ(repeated.saved, 1u);
  EXPECT_FALSE(history::is_saved(repeated));
}

// After a reload that failed, the entry that is still shown becomes current
// again, so saving and the next tool take the bytes on screen.
TEST(History, MakeCurrentReturnsToTheShownEntry) {
  const Snapshot shown = step(1);
  History h = history::new_history(step(0), true);
  history::push(h, shown);
  ASSERT_NE(history::undo(h), nullptr);
  EXPECT_EQ(h.current, 0u);
  EXPECT_TRUE(history::make_current(h, shown));
  EXPECT_EQ(h.current, 1u);
  EXPECT_EQ(history::current_bytes(h), shown);
  EXPECT_FALSE(history::make_current(h, step(1)));
  EXPECT_FALSE(history::make_current(h, nullptr));
  EXPECT_EQ(h.current, 1u);
  EXPECT_EQ(history::index_of(h, shown), 1u);
}

}  // namespace
}  // namespace zv
