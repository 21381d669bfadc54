// Documents whose pages a renderer cannot take as they are stored: page
// objects and annotation lists of many megabytes, broken page trees.
#pragma once

#include "zvcore/types.h"

namespace zv::testing {

enum class BulkyPage {
  // 10^6 references to one annotation in an indirect /Annots array (6 MB).
  AnnotationReferences,
  // 200,000 direct annotations in the page object (14 MB).
  DirectAnnotations,
  // A loop in the page tree between two pages: a node of pages whose kid is
  // the root. /Count says 3, the tree holds 2.
  TreeLoop,
  // /Count says 3 for a tree of one page.
  CountTooHigh,
  // The one page object of the tree is a number, not a dictionary.
  NotADictionary,
};

// Each page is 200 x 100 (a second page 300 x 100) with a blue square at
// (20, 20, 40, 40); the annotations are red squares at (100, 20, 150, 80)
// drawn by an appearance stream.
Bytes bulky_page_pdf(BulkyPage kind);

}  // namespace zv::testing
