// The canvas's rendered images and the renders it waits for, without the
// toolkit: a tile or preview is absent, in flight or cached. A frame asks for
// what is absent, a reply moves it from in flight to cached (or back to
// absent), a zoom change cancels the tiles in flight, and a load empties
// everything and advances the render epoch so late replies are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zvlogic/engine.h"
#include "zvlogic/view/canvas.h"

namespace zv::canvas {

using WantedTiles = std::unordered_set<TileKey, TileKeyHash>;

// What a test or a benchmark reads of the caches.
struct CacheTotals {
  std::size_t tiles_in_flight = 0;
  std::size_t previews_in_flight = 0;
  std::size_t tiles = 0;
  std::size_t previews = 0;
  std::uint64_t tile_bytes = 0;
  std::uint64_t preview_bytes = 0;
};

template <class Handle>
class RenderCaches {
 public:
  TileCache<Handle> tiles{kTileBudget};
  PreviewCache<Handle> previews{kPreviewBudget};

  std::uint64_t render_epoch() const { return epoch_; }

  // A load replaced the content.
  void reset_for_load() {
    cancel_tiles();
    previews_in_flight_.clear();
    tiles.clear();
    previews.clear();
    ++epoch_;
  }

  // A load replaced the content but for the pages `kept` tells, which look
  // as they did at the same index: their images stay; everything in flight
  // goes, and the epoch advances.
  template <class Kept>
  void reset_for_load(Kept kept) {
    cancel_tiles();
    previews_in_flight_.clear();
    tiles.keep_only([&](const TileKey& key) { return kept(key.page); });
    previews.keep_only([&](std::uint32_t page) { return kept(page); });
    ++epoch_;
  }

  // The zoom changed: tiles in flight are of the old zoom. Previews keep
  // coming.
  void cancel_tiles() {
    for (auto& [key, flag] : tiles_in_flight_) flag.cancel();
    tiles_in_flight_.clear();
  }

  // After a frame: tiles in flight that it did not want are cancelled.
  void cancel_unwanted(const WantedTiles& wanted) {
    for (auto it = tiles_in_flight_.begin(); it != tiles_in_flight_.end();) {
      if (wanted.contains(it->first)) {
        ++it;
      } else {
        it->second.cancel();
        it = tiles_in_flight_.erase(it);
      }
    }
  }

  // The flag to render a missing tile with, registered as in flight; none
  // when it is already on its way.
  std::optional<engine::CancelFlag> begin_tile(const TileKey& key) {
    if (tiles_in_flight_.contains(key)) return std::nullopt;
    return tiles_in_flight_.emplace(key, engine::CancelFlag{}).first->second;
  }
  // Whether to request a missing preview (then registered as in flight).
  bool begin_preview(std::uint32_t page) { return previews_in_flight_.insert(page).second; }

  // A tile reply of the epoch it was asked in: no longer in flight, and
  // cached when it brought an image. False when the epoch moved: the reply
  // belongs to replaced content and changes nothing.
  bool finish_tile(std::uint64_t epoch, const TileKey& key, std::optional<Handle> image,
                   std::uint64_t bytes) {
    if (epoch != epoch_) return false;
    tiles_in_flight_.erase(key);
    if (image) tiles.insert(key, std::move(*image), bytes);
    return true;
  }
  bool finish_preview(std::uint64_t epoch, std::uint32_t page, std::optional<Handle> image,
                      std::uint64_t bytes) {
    if (epoch != epoch_) return false;
    previews_in_flight_.erase(page);
    if (image) previews.insert(page, std::move(*image), bytes);
    return true;
  }

  bool tile_in_flight(const TileKey& key) const { return tiles_in_flight_.contains(key); }
  // Copies of the flags of the tiles in flight (they share the flag).
  std::vector<engine::CancelFlag> tile_flags() const {
    std::vector<engine::CancelFlag> out;
    for (const auto& [key, flag] : tiles_in_flight_) out.push_back(flag);
    return out;
  }
  bool preview_in_flight(std::uint32_t page) const { return previews_in_flight_.contains(page); }

  CacheTotals totals() const {
    return {tiles_in_flight_.size(),
            previews_in_flight_.size(),
            tiles.size(),
            previews.size(),
            tiles.total(),
            previews.total()};
  }

 private:
  std::unordered_map<TileKey, engine::CancelFlag, TileKeyHash> tiles_in_flight_;
  std::unordered_set<std::uint32_t> previews_in_flight_;
  std::uint64_t epoch_ = 0;
};

}  // namespace zv::canvas
