#include "zvcore/assembly/page_labels.h"

#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <exception>
#include <utility>

namespace zv::page_labels {

bool has_labels(QPDF& source) {
  try {
    QPDFPageLabelDocumentHelper labels(source);
    return labels.hasPageLabels() && source.getRoot().getKey("/PageLabels").isDictionary();
  } catch (const std::exception&) {
    return false;
  }
}

bool append_kept(QPDF& source, std::span<const std::uint32_t> pages, std::uint32_t first,
                 std::vector<QPDFObjectHandle>& nums) {
  if (!has_labels(source)) return false;
  std::vector<QPDFObjectHandle> added;
  try {
    QPDFPageLabelDocumentHelper labels(source);
    // One page at a time: the helper leaves out an entry that merely
    // continues the one before, so runs of kept pages share one entry.
    long long at = first;
    for (std::uint32_t page : pages) {
      labels.getLabelsForPageRange(page, page, at++, added);
    }
  } catch (const std::exception&) {
    // A label tree qpdf cannot walk (or a start number that overflows)
    // leaves the labels alone rather than failing the tool.
    return false;
  }
  nums.insert(nums.end(), std::make_move_iterator(added.begin()),
              std::make_move_iterator(added.end()));
  return true;
}

void append_document(QPDF& source, std::uint32_t page_count, std::uint32_t first,
                     std::vector<QPDFObjectHandle>& nums) {
  if (page_count > 0) {
    std::vector<std::uint32_t> pages(page_count);
    for (std::uint32_t i = 0; i < page_count; ++i) pages[i] = i;
    if (append_kept(source, pages, first, nums)) return;
  }
  // Unlabelled pages are known by their numbers in their own file.
  QPDFObjectHandle decimal = QPDFObjectHandle::newDictionary();
  decimal.replaceKey("/S", QPDFObjectHandle::newName("/D"));
  nums.push_back(QPDFObjectHandle::newInteger(first));
  nums.push_back(decimal);
}

QPDFObjectHandle number_tree(std::vector<QPDFObjectHandle> nums) {
  QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
  tree.replaceKey("/Nums", QPDFObjectHandle::newArray(nums));
  return tree;
}

void keep_labels(QPDF& pdf, QPDFObjectHandle catalog, std::span<const std::uint32_t> pages) {
  std::vector<QPDFObjectHandle> nums;
  if (!append_kept(pdf, pages, 0, nums)) return;
  catalog.replaceKey("/PageLabels", number_tree(std::move(nums)));
}

}  // namespace zv::page_labels
