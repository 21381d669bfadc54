// One part of a split, built from a loaded document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "zvcore/doc.h"
#include "zvcore/tools/split_by_size.h"

namespace zv::split_by_size {

// The saved PDF of one run of pages: the pages with their inherited
// attributes, what they reach, the document information, and a new catalog
// and page tree. References to pages outside the run become null. The loaded
// document is not changed.
Result<Bytes> build_part(PdfDocument& doc, std::span<const ObjectRef> run);

// Saved size against the estimated size of what a run copies (its objects'
// stored lengths, see ObjectCopier::copied_bytes), as the document's running
// ratio over the parts made so far: one heavy or light page at a part's end
// does not skew it, and a run that reaches new fonts or images is known to
// grow before it is saved.
struct SizeModel {
  double saved = 0;      // saved sizes of the parts learnt from
  double estimated = 0;  // their estimates
  double ratio() const { return estimated > 0 && saved > 0 ? saved / estimated : 0; }
};

// Finds the longest run from one start page that fits, with few saves. The
// saved size grows with the run's length, so the longest run that fits is the
// one whose next longer run does not; the search keeps the longest run known
// to fit (lo) and the shortest known not to (hi), and tries the length the
// estimates predict between them, until the two meet. This is the run that
// growing by doubling and then bisecting finds too, for a fraction of the
// saves. Once a run is known not to fit, a guess that does not halve the
// bracket is followed by at most one more before the bracket is halved.
class RunSearch {
 public:
  // estimate(k): the estimate of the run of the first k pages, growing with
  // k; none when the pages cannot be had (the save then says why).
  using Estimate = std::function<std::optional<double>(std::size_t)>;
  RunSearch(std::size_t remaining, std::uint64_t max_bytes, const SizeModel& model,
            Estimate estimate);

  // The next run length to save, or none when the part is decided.
  std::optional<std::size_t> next() const;
  // The saved bytes of the run of count pages, as next() asked for it.
  void record(std::size_t count, Bytes bytes);

  // Valid once next() gave none.
  std::size_t length() const { return lo_ >= 1 ? lo_ : 1; }
  SplitPart take_part();
  // The model with this part learnt, for the next part.
  const SizeModel& model() const { return model_; }

 private:
  bool decided() const { return lo_ == remaining_ || hi_ == lo_ + 1; }
  std::size_t predict() const;

  const std::size_t remaining_;
  const double max_;
  const std::uint64_t max_bytes_;
  SizeModel model_;
  Estimate estimate_;
  std::size_t lo_ = 0;  // longest run known to fit (0: none)
  std::size_t hi_;      // shortest run known not to fit (remaining + 1: none)
  double lo_size_ = 0;
  double hi_size_ = 0;
  int stalls_ = 0;
  Bytes best_;
  Bytes failed_;
};

}  // namespace zv::split_by_size
