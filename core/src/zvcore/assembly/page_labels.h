// Page labels of the tools that drop, reorder or combine pages: every page
// that reaches the output keeps the label it had ("ii" stays "ii" when the
// page before it goes), written as a new /PageLabels number tree.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zv::page_labels {

// The /Nums entries (page index, label dictionary, …) of a document made of
// `pages` of `source` (0-based indices in the source, in output order,
// starting at output index `first`), appended to `nums`. False, with `nums`
// unchanged, when the source has no page labels or they cannot be read.
bool append_kept(QPDF& source, std::span<const std::uint32_t> pages, std::uint32_t first,
                 std::vector<QPDFObjectHandle>& nums);

// The labels of a whole source document placed at output index `first`. A
// source without labels keeps the numbers its pages had in it (1, 2, …).
void append_document(QPDF& source, std::uint32_t page_count, std::uint32_t first,
                     std::vector<QPDFObjectHandle>& nums);

// Whether the source carries page labels that can be read.
bool has_labels(QPDF& source);

// << /Nums [nums] >>, the value of the catalog's /PageLabels.
QPDFObjectHandle number_tree(std::vector<QPDFObjectHandle> nums);

// For the tools that keep their catalog: the catalog's /PageLabels becomes
// one giving every page of `pages` its label in the source. A source without
// (readable) labels is left as it is.
void keep_labels(QPDF& pdf, QPDFObjectHandle catalog, std::span<const std::uint32_t> pages);

}  // namespace zv::page_labels
