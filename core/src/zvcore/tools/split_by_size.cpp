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
  std::size_t s = 0;
  while (s < n) {
    const std::size_t r = n - s;
    auto builder = PartBuilder::make(*doc, pages, index, s);
    if (!builder) return fail(builder.error());
    auto saved = [&](std::size_t count) -> Result<Bytes> {
      if (auto copied = (*builder)->extend(count); !copied) return fail(copied.error());
      return (*builder)->save(count);
    };
    std::size_t lo = 0, hi = 1, step = 1;
    std::optional<Bytes> best;    // the saved run of lo pages
    std::optional<Bytes> failed;  // the single page, when even it does not fit
    std::size_t length = 0;
    for (;;) {
      auto candidate = saved(hi);
      if (!candidate) return fail(candidate.error());
      if (candidate->size() > max_bytes) {
        // Kept only when it is the lone page that goes out oversized.
        if (lo == 0) failed = std::move(*candidate);
        break;
      }
      best = std::move(*candidate);
      if (r <= step) {
        length = hi;
        break;
      }
      step *= 2;
      lo = hi;
      hi = std::min(step, r);
    }
    if (length == 0) {
      while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        auto candidate = saved(mid);
        if (!candidate) return fail(candidate.error());
        if (candidate->size() <= max_bytes) {
          best = std::move(*candidate);
          lo = mid;
        } else {
          hi = mid;
        }
      }
      length = lo;
    }
    SplitPart part;
    part.first_page = static_cast<std::uint32_t>(s + 1);
    if (length >= 1) {
      part.bytes = std::move(*best);
    } else {
      // Not even the page alone fits: it goes out by itself, flagged.
      length = 1;
      part.bytes = std::move(*failed);
      part.oversized = true;
      result.oversized_pages.push_back(part.first_page);
    }
    part.last_page = static_cast<std::uint32_t>(s + length);
    result.parts.push_back(std::move(part));
    s += length;
    if (progress) progress(static_cast<std::uint32_t>(s), result.page_count);
  }
  return result;
}

}  // namespace zv::split_by_size
