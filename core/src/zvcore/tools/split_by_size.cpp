#include "zvcore/tools/split_by_size.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

#include "zvcore/assembly/page_assembly.h"
#include "zvcore/internal/split_by_size.h"

namespace zv::split_by_size {
namespace {

// Page object -> position in the page list.
using PageIndex = std::unordered_map<long long, std::size_t>;

long long key(QPDFObjGen og) {
  return (static_cast<long long>(og.getObj()) << 16) | og.getGen();
}

PageIndex index_pages(std::span<const ObjectRef> pages) {
  PageIndex index;
  index.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) index.emplace(key(pages[i].objgen()), i);
  return index;
}

// Builds the parts that start at one page: pages are copied on demand, one
// at a time and each with everything it reaches, and any leading run of the
// pages copied so far can be saved. Copying page by page makes the document
// of a run the same however it was grown, so a run saved here has the same
// bytes as the run built on its own.
//
// Links between pages are kept aside while copying: a reference to a page of
// the run points to that page, any other reference to a page is null, and
// which pages are in the run changes with each save.
class PartBuilder {
 public:
  // The runs start at pages[start]; index locates every page of pages.
  PartBuilder(PdfDocument& source, std::span<const ObjectRef> pages, const PageIndex& index,
              std::size_t start, PdfDocument target)
      : source_(source),
        pages_(pages),
        index_(index),
        start_(start),
        target_(std::move(target)),
        copier_(source.pdf(), target_.pdf(), [](QPDFObjectHandle object) {
          // Other pages and page-tree nodes never travel with a run.
          return page_assembly::has_type(object, {"Page", "Pages"});
        }) {
    copier_.defer(
        [this](QPDFObjGen og) {
          auto it = index_.find(key(og));
          return it != index_.end() && it->second >= start_;
        },
        [this](page_assembly::ObjectCopier::Site site) { sites_.push_back(std::move(site)); });
    QPDFObjectHandle info = source_.trailer().getKey("/Info");
    if (!info.isNull()) {
      QPDFObjectHandle local = copier_.copy(info);
      copier_.finish();
      if (!local.isNull()) target_.pdf().getTrailer().replaceKey("/Info", local);
    }
  }

  // The copier's callbacks hold this builder: it stays where it was made.
  PartBuilder(const PartBuilder&) = delete;
  PartBuilder& operator=(const PartBuilder&) = delete;

  static Result<std::unique_ptr<PartBuilder>> make(PdfDocument& source,
                                                   std::span<const ObjectRef> pages,
                                                   const PageIndex& index, std::size_t start) {
    auto target = page_assembly::new_document(source.version());
    if (!target) return fail(target.error());
    try {
      return std::make_unique<PartBuilder>(source, pages, index, start, std::move(*target));
    } catch (const std::exception& e) {
      return fail(error::from_pdf_error(e));
    }
  }

  // Makes sure the first count pages are copied.
  Status extend(std::size_t count) {
    try {
      while (locals_.size() < count) {
        const ObjectRef ref = pages_[start_ + locals_.size()];
        auto copy = doc::page_with_inherited(source_, ref);
        if (!copy) return fail(copy.error());
        copy->removeKey("/Parent");
        QPDFObjectHandle local = target_.pdf().makeIndirectObject(copier_.copy(*copy));
        local.replaceKey("/Parent", page_assembly::pages_root(target_));
        copier_.finish();
        locals_.push_back(local);
      }
    } catch (const std::exception& e) {
      return fail(error::from_pdf_error(e));
    }
    return {};
  }

  // Saves the run of the first count pages, which must have been copied.
  Result<Bytes> save(std::size_t count) {
    try {
      for (auto& site : sites_) {
        const std::size_t page = index_.at(key(site.source)) - start_;
        QPDFObjectHandle value = page < count ? locals_[page] : QPDFObjectHandle::newNull();
        if (site.key.empty()) {
          site.container.setArrayItem(site.index, value);
        } else {
          site.container.replaceKey(site.key, value);
        }
      }
      page_assembly::set_flat_tree(target_.pdf(), page_assembly::pages_root(target_),
                                   std::span<const QPDFObjectHandle>(locals_).first(count));
    } catch (const std::exception& e) {
      return fail(error::from_pdf_error(e));
    }
    return doc::save_document(target_);
  }

 private:
  PdfDocument& source_;
  std::span<const ObjectRef> pages_;
  const PageIndex& index_;
  std::size_t start_;
  PdfDocument target_;
  page_assembly::ObjectCopier copier_;
  std::vector<QPDFObjectHandle> locals_;
  std::vector<page_assembly::ObjectCopier::Site> sites_;
};

// Saved size against run length, as learnt from the runs saved so far:
// size ~ base + per_page * length.
struct SizeModel {
  double base = 0;
  double per_page = 0;  // 0 while unknown
};

// Finds the longest run from one start page that fits, with few saves. The
// saved size grows with the run's length, so the longest run that fits is the
// one whose next longer run does not; the search keeps the longest run known
// to fit (lo) and the shortest known not to (hi), and tries the length the
// sizes predict between them, then its neighbour, until the two meet. This is
// the run that growing by doubling and then bisecting finds too, for a
// fraction of the saves: a part of k pages costs about two or three saves of
// k pages instead of eight to eleven.
class RunSearch {
 public:
  RunSearch(std::size_t remaining, std::uint64_t max_bytes, const SizeModel& model)
      : remaining_(remaining),
        max_(static_cast<double>(max_bytes)),
        max_bytes_(max_bytes),
        model_(model),
        hi_(remaining + 1) {}

  // The next run length to save, or none when the part is decided.
  std::optional<std::size_t> next() {
    if (lo_ == remaining_ || hi_ == lo_ + 1) return std::nullopt;
    std::size_t k = predict();
    // Interpolation that closes in from one side only is slow on skewed
    // sizes: after two tries that did not halve the range, halve it.
    if (hi_ <= remaining_ && lo_ >= 1 && stalls_ >= 2) k = lo_ + (hi_ - lo_) / 2;
    return std::clamp(k, lo_ + 1, std::min(hi_ - 1, remaining_));
  }

  void record(std::size_t count, Bytes bytes) {
    const std::size_t before = hi_ - lo_;
    const double size = static_cast<double>(bytes.size());
    if (bytes.size() <= max_bytes_) {
      lo_ = count;
      lo_size_ = size;
      best_ = std::move(bytes);  // the previous best is dropped
    } else {
      hi_ = count;
      hi_size_ = size;
      // Kept only when it is the lone page that goes out oversized.
      if (count == 1) failed_ = std::move(bytes);
    }
    if (hi_ <= remaining_ && 2 * (hi_ - lo_) > before) {
      ++stalls_;
    } else {
      stalls_ = 0;
    }
    learn();
  }

  // Valid once next() gave none.
  std::size_t length() const { return lo_ >= 1 ? lo_ : 1; }
  SplitPart take_part() {
    SplitPart part;
    if (lo_ >= 1) {
      part.bytes = std::move(best_);
    } else {
      // Not even the page alone fits: it goes out by itself, flagged.
      part.bytes = std::move(failed_);
      part.oversized = true;
    }
    return part;
  }
  const SizeModel& model() const { return model_; }

 private:
  // Per-page size from the two known runs closest to the boundary, and the
  // base that goes with it, for this part and the next.
  void learn() {
    if (lo_ >= 1 && hi_ <= remaining_ && hi_size_ > lo_size_) {
      model_.per_page = (hi_size_ - lo_size_) / static_cast<double>(hi_ - lo_);
      model_.base = lo_size_ - model_.per_page * static_cast<double>(lo_);
    }
  }

  std::size_t predict() const {
    const double per_page = model_.per_page;
    if (lo_ >= 1 && hi_ <= remaining_) {
      // Between two saved runs: where the line through them meets the limit.
      if (hi_size_ <= lo_size_) return lo_ + (hi_ - lo_) / 2;
      const double slope = (hi_size_ - lo_size_) / static_cast<double>(hi_ - lo_);
      return lo_ + floor_count((max_ - lo_size_) / slope);
    }
    if (lo_ >= 1) {
      // Only runs that fit so far. Without a learnt per-page size, take the
      // whole saved size as per-page: a length that surely fits, whose size
      // then gives the slope.
      const double slope = per_page > 0 ? per_page : lo_size_ / static_cast<double>(lo_);
      return lo_ + std::max<std::size_t>(1, floor_count((max_ - lo_size_) / slope));
    }
    if (hi_ <= remaining_) {
      // Only runs that do not fit.
      if (per_page <= 0) return hi_ / 2;
      const std::size_t fewer = floor_count((hi_size_ - max_) / per_page) + 1;
      return fewer < hi_ ? hi_ - fewer : 1;
    }
    // Nothing saved yet: what the previous parts predict, or one page.
    if (per_page <= 0) return 1;
    return floor_count((max_ - model_.base) / per_page);
  }

  static std::size_t floor_count(double v) {
    if (!(v > 0)) return 0;
    if (v > 1e15) return static_cast<std::size_t>(1e15);
    return static_cast<std::size_t>(v);
  }

  const std::size_t remaining_;
  const double max_;
  const std::uint64_t max_bytes_;
  SizeModel model_;
  std::size_t lo_ = 0;  // longest run known to fit (0: none)
  std::size_t hi_;      // shortest run known not to fit (remaining + 1: none)
  double lo_size_ = 0;
  double hi_size_ = 0;
  int stalls_ = 0;
  Bytes best_;
  Bytes failed_;
};
}  // namespace

Result<Bytes> build_part(PdfDocument& doc, std::span<const ObjectRef> run) {
  const PageIndex index = index_pages(run);
  auto builder = PartBuilder::make(doc, run, index, 0);
  if (!builder) return fail(builder.error());
  if (auto copied = (*builder)->extend(run.size()); !copied) return fail(copied.error());
  return (*builder)->save(run.size());
}

Result<SplitBySizeResult> split_by_size(std::span<const std::uint8_t> pdf, std::uint64_t max_bytes,
                                        const Progress& progress) {
  if (max_bytes == 0) {
    return fail(CoreError::invalid_argument("max_bytes tiene que ser mayor que 0"));
  }
  auto doc = doc::load_unencrypted(doc::Borrowed{pdf});
  if (!doc) return fail(doc.error());
  auto map = doc::get_pages_or_err(*doc);
  if (!map) return fail(map.error());
  const std::size_t n = map->size();
  const std::span<const ObjectRef> pages(*map);
  const PageIndex index = index_pages(pages);

  SplitBySizeResult result;
  result.page_count = static_cast<std::uint32_t>(n);
  SizeModel model;
  std::size_t s = 0;
  while (s < n) {
    auto builder = PartBuilder::make(*doc, pages, index, s);
    if (!builder) return fail(builder.error());
    RunSearch search(n - s, max_bytes, model);
    while (auto count = search.next()) {
      if (auto copied = (*builder)->extend(*count); !copied) return fail(copied.error());
      auto candidate = (*builder)->save(*count);
      if (!candidate) return fail(candidate.error());
      search.record(*count, std::move(*candidate));
    }
    model = search.model();
    SplitPart part = search.take_part();
    part.first_page = static_cast<std::uint32_t>(s + 1);
    part.last_page = static_cast<std::uint32_t>(s + search.length());
    if (part.oversized) result.oversized_pages.push_back(part.first_page);
    result.parts.push_back(std::move(part));
    s += search.length();
    if (progress) progress(static_cast<std::uint32_t>(s), result.page_count);
  }
  return result;
}

}  // namespace zv::split_by_size
