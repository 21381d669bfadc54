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
        copied_.push_back(copier_.copied_bytes());
      }
    } catch (const std::exception& e) {
      return fail(error::from_pdf_error(e));
    }
    return {};
  }

  // The estimate of what the run of the first count pages copies, with the
  // document information; none when a page cannot be copied.
  std::optional<double> estimate(std::size_t count) {
    if (count == 0) return 0.0;
    if (!extend(count)) return std::nullopt;
    return static_cast<double>(copied_[count - 1]);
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
  std::vector<std::uint64_t> copied_;  // copied_bytes after each page
  std::vector<page_assembly::ObjectCopier::Site> sites_;
};

}  // namespace

RunSearch::RunSearch(std::size_t remaining, std::uint64_t max_bytes, const SizeModel& model,
                     Estimate estimate)
    : remaining_(remaining),
      max_(static_cast<double>(max_bytes)),
      max_bytes_(max_bytes),
      model_(model),
      estimate_(std::move(estimate)),
      hi_(remaining + 1) {}

std::optional<std::size_t> RunSearch::next() const {
  if (decided()) return std::nullopt;
  std::size_t k = predict();
  if (stalls_ >= 2) k = lo_ + (hi_ - lo_) / 2;
  return std::clamp(k, lo_ + 1, std::min(hi_ - 1, remaining_));
}

void RunSearch::record(std::size_t count, Bytes bytes) {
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
  // Until a run is known not to fit the bracket is open: the estimates alone
  // lead the way up.
  stalls_ = hi_ <= remaining_ && 2 * (hi_ - lo_) > before ? stalls_ + 1 : 0;
  // A decided part joins the running ratio.
  if (decided() && lo_ >= 1) {
    if (auto estimated = estimate_(lo_); estimated && *estimated > 0) {
      model_.saved += lo_size_;
      model_.estimated += *estimated;
    }
  }
}

SplitPart RunSearch::take_part() {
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

std::size_t RunSearch::predict() const {
  const std::size_t top = std::min(hi_ - 1, remaining_);
  // The saved size of a run is predicted from the nearest save and a ratio
  // of saved to estimated bytes.
  std::optional<double> lo_estimate, hi_estimate;
  if (lo_ >= 1) lo_estimate = estimate_(lo_);
  if (hi_ <= remaining_) hi_estimate = estimate_(hi_);
  if ((lo_ >= 1 && !lo_estimate) || (hi_ <= remaining_ && !hi_estimate)) return lo_ + 1;
  // The ratio: between two saves the one they show; beside one save that
  // save's own, which knows this part's pages; before any save of the part
  // the document's.
  double ratio = model_.ratio();
  if (lo_estimate && hi_estimate && *hi_estimate > *lo_estimate) {
    ratio = (hi_size_ - lo_size_) / (*hi_estimate - *lo_estimate);
  } else if (lo_estimate && *lo_estimate > 0) {
    ratio = lo_size_ / *lo_estimate;
  } else if (hi_estimate && *hi_estimate > 0) {
    ratio = hi_size_ / *hi_estimate;
  }
  // The very first save of a document: one page.
  if (ratio <= 0) return 1;
  auto predicted = [&](double estimate) {
    if (lo_estimate) return lo_size_ + ratio * (estimate - *lo_estimate);
    if (hi_estimate) return hi_size_ - ratio * (*hi_estimate - estimate);
    return ratio * estimate;
  };
  // The longest run predicted to fit; the estimates are taken in order, so
  // only the pages up to the one after it are copied.
  std::size_t k = lo_;
  while (k < top) {
    const auto estimate = estimate_(k + 1);
    if (!estimate || predicted(*estimate) > max_) break;
    ++k;
  }
  return k;
}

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
    PartBuilder& part_builder = **builder;
    RunSearch search(n - s, max_bytes, model,
                     [&part_builder](std::size_t count) { return part_builder.estimate(count); });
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
