// Delete pages: a new PDF without the given pages, with the annotations only
// they listed, every reference to either cut, and a flat page tree. Extracting
// pages is the same call with every page number not to be kept.
#pragma once

#include <set>

#include "doc.h"

namespace zv::delete_pages {

// Removes the pages with the given 1-based numbers (any order, duplicates
// count once). Refuses an empty list, numbers outside the document and the
// removal of every page.
Result<Bytes> delete_pages(std::span<const std::uint8_t> pdf, std::span<const std::uint32_t> pages);

// The references in the page's /Annots array (held directly or behind a
// reference), in array order; nothing when the page or the array is unusable.
std::vector<ObjectRef> page_annot_refs(PdfDocument& doc, ObjectRef page);

// Walks the object in place without following references: arrays lose their
// references to removed annotations, and every other reference to a removed
// page or annotation becomes null.
void drop_dead_references(QPDFObjectHandle object, const std::set<ObjectRef>& removed_pages,
                          const std::set<ObjectRef>& removed_annots);

}  // namespace zv::delete_pages
