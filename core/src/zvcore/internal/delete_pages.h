// What page deletion shares with the tools that cut pages out of a document.
#pragma once

#include <set>
#include <vector>

#include "zvcore/doc.h"
#include "zvcore/tools/delete_pages.h"

namespace zv::delete_pages {

// The references in the page's /Annots array (held directly or behind a
// reference), in array order; nothing when the page or the array is unusable.
std::vector<ObjectRef> page_annot_refs(PdfDocument& doc, ObjectRef page);

// Walks the object in place without following references: arrays lose their
// references to removed annotations, and every other reference to a removed
// page or annotation becomes null.
void drop_dead_references(QPDFObjectHandle object, const std::set<ObjectRef>& removed_pages,
                          const std::set<ObjectRef>& removed_annots);

}  // namespace zv::delete_pages
