// A least-recently-used cache of rendered images bounded by their bytes. The
// handle is whatever owns the pixels (a GdkTexture reference in the canvas, a
// plain value in tests); the cache never looks inside it, it only keeps, drops
// and hands it back. Dropping a handle releases its image.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zv::canvas {

// The bytes of a width × height image of four bytes a pixel, saturated.
inline std::uint64_t texture_bytes(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return pixels > kMax / 4 ? kMax : pixels * 4;
}

template <class Key, class Handle, class Hash = std::hash<Key>>
class TextureCache {
 public:
  explicit TextureCache(std::uint64_t budget) : budget_(budget) {}

  // Stores the handle as the most recently used entry, replacing one under
  // the same key, then evicts from the least recently used end while the
  // total is over budget. The newest entry is never evicted, so one image
  // larger than the budget stays until the next insertion.
  void insert(const Key& key, Handle handle, std::uint64_t bytes) {
    auto found = map_.find(key);
    if (found != map_.end()) {
      total_ -= found->second.bytes;
      queue_.erase(found->second.place);
      found->second.handle = std::move(handle);
      found->second.bytes = bytes;
    } else {
      found = map_.emplace(key, Entry{std::move(handle), bytes, {}}).first;
    }
    total_ = add_saturated(total_, bytes);
    found->second.place = queue_.insert(queue_.end(), key);
    while (total_ > budget_ && queue_.size() > 1) {
      auto oldest = map_.find(queue_.front());
      total_ -= oldest->second.bytes;
      queue_.pop_front();
      map_.erase(oldest);
    }
  }

  // The cached handle, moved to the most recently used end; null when absent.
  const Handle* touch(const Key& key) {
    auto found = map_.find(key);
    if (found == map_.end()) return nullptr;
    queue_.splice(queue_.end(), queue_, found->second.place);
    return &found->second.handle;
  }

  bool contains(const Key& key) const { return map_.contains(key); }

  // Releases the handles whose key fails `keep`; the others keep their
  // order of use.
  template <class Keep>
  void keep_only(Keep keep) {
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (keep(*it)) {
        ++it;
        continue;
      }
      auto found = map_.find(*it);
      total_ -= found->second.bytes;
      map_.erase(found);
      it = queue_.erase(it);
    }
  }
  // Releases every handle; the total goes back to 0.
  void clear() {
    map_.clear();
    queue_.clear();
    total_ = 0;
  }

  std::uint64_t total() const { return total_; }
  std::uint64_t budget() const { return budget_; }
  std::size_t size() const { return map_.size(); }

  // Keys from least to most recently used.
  std::vector<Key> keys_by_use() const { return {queue_.begin(), queue_.end()}; }

 private:
  struct Entry {
    Handle handle;
    std::uint64_t bytes = 0;
    typename std::list<Key>::iterator place;
  };

  static std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
  }

  std::uint64_t budget_;
  std::uint64_t total_ = 0;
  std::list<Key> queue_;
  std::unordered_map<Key, Entry, Hash> map_;
};

}  // namespace zv::canvas
