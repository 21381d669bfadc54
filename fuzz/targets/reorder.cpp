// The pages in reverse order.
#include <numeric>
#include <vector>

#include "fuzz_support.h"
#include "zvcore/doc.h"
#include "zvcore/tools/reorder.h"

ZV_FUZZ_TARGET(reorder) {
  std::size_t count = 0;
  {
    // Only the page count leaves this block, so the document is released before the reordering
    // starts.
    auto doc = zv::doc::load_document(input);
    if (!doc) return;
    auto pages = zv::doc::get_pages_or_err(*doc);
    if (!pages) return;
    count = pages->size();
  }
  std::vector<std::uint32_t> order(count);
  // Filling from the back gives 3, 2, 1 for three pages.
  std::iota(order.rbegin(), order.rend(), 1u);
  (void)zv::reorder::reorder_pages(input, order);
}
