/*
 * Cuts a PDF into consecutive runs of pages, each saved as a document of its own that fits a byte
 * limit. A greedy loop takes the longest run it finds from the current page, then starts the next
 * run right after it. A run's size is known only once it is saved, so the search builds real
 * candidates through build_part and compares their lengths, first doubling the run and then
 * bisecting. A page too big on its own still goes out, marked as oversized. The first build that
 * fails ends the whole call without a result.
 */
#include "tools/split_by_size.h"

#include <algorithm>
#include <optional>

#include "tools/page_tree.h"

namespace zv::split_by_size {
namespace {

// Other pages and page-tree nodes never travel with a run: references to
// them are cut.
bool page_tree_node(QPDFObjectHandle object) {
  return page_tree::has_type(object, {"Page", "Pages"});
}

}  // namespace

Result<Bytes> build_part(PdfDocument& doc, std::span<const ObjectRef> run) {
  std::vector<QPDFObjectHandle> copies;
  copies.reserve(run.size());
  for (ObjectRef ref : run) {
    auto copy = doc::page_with_inherited(doc, ref);
    if (!copy) return fail(copy.error());
    copy->removeKey("/Parent");
    copies.push_back(*copy);
  }
  auto out = page_tree::new_document(doc.version());
  if (!out) return fail(out.error());
  try {
    QPDF& target = out->pdf();
    page_tree::ObjectCopier copier(doc.pdf(), target, page_tree_node);
    std::vector<QPDFObjectHandle> locals;
    locals.reserve(run.size());
    // Each page gets its reserved object, mapped before any copying starts, so that a reference
    // from one page of the run to another, forward or back, can land on the new page.
    for (ObjectRef ref : run) {
      locals.push_back(QPDFObjectHandle::newReserved(&target));
      copier.map(ref, locals.back());
    }
    for (std::size_t i = 0; i < run.size(); ++i) {
      target.replaceReserved(locals[i], copier.copy(copies[i]));
    }
    QPDFObjectHandle info = doc.trailer().getKey("/Info");
    if (!info.isNull()) {
      QPDFObjectHandle local = copier.copy(info);
      if (!local.isNull()) target.getTrailer().replaceKey("/Info", local);
    }
    copier.finish();
    page_tree::set_flat_tree(target, page_tree::pages_root(*out), locals);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  return doc::save_document(*out);
}

Result<SplitBySizeResult> split_by_size(std::span<const std::uint8_t> pdf, std::uint64_t max_bytes,
                                        const Progress& progress) {
  if (max_bytes == 0) {
    return fail(CoreError::invalid_argument("max_bytes tiene que ser mayor que 0"));
  }
  auto doc = doc::load_document(pdf);
  if (!doc) return fail(doc.error());
  if (doc::is_protected(*doc)) {
    return fail(CoreError::encrypted(std::string(kEncryptedInputMessage)));
  }
  auto map = doc::get_pages_or_err(*doc);
  if (!map) return fail(map.error());
  const std::size_t n = map->size();
  const std::span<const ObjectRef> pages(*map);

  SplitBySizeResult result;
  result.page_count = static_cast<std::uint32_t>(n);
  std::size_t s = 0;
  while (s < n) {
    const std::size_t r = n - s;
    std::size_t lo = 0, hi = 1, step = 1;
    std::optional<Bytes> best;    // the saved run of lo pages
    std::optional<Bytes> failed;  // the single page, when even it does not fit
    std::size_t length = 0;
    // With 7 pages left this tries runs of 1, 2, 4 and 7 pages. It ends with length set when the
    // whole rest fits, or with length still 0 when hi pages were too many.
    for (;;) {
      auto candidate = build_part(*doc, pages.subspan(s, hi));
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
      // Here lo pages fit, hi pages do not, and best holds the bytes for lo. From lo 4 and hi 7 it
      // tries 5, then 6 if 5 fitted. With lo 0 and hi 1 the loop is skipped and length stays 0.
      while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        auto candidate = build_part(*doc, pages.subspan(s, mid));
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
