// A new flat page tree that replaces a document's pages, for the tools that
// draw the old pages onto new ones (scale pages, n-up).
#pragma once

#include <optional>
#include <vector>

#include "zvcore/doc.h"
#include "zvcore/form_xobject.h"

namespace zv::assembly {

// Every page wrapped into a Form XObject standing upright, with what its
// printed annotations show, in page order; stops at the first error. Pages
// with neither content nor such annotations give no XObject.
Result<std::vector<std::optional<PageXObject>>> wrap_pages_upright(PdfDocument& doc,
                                                                   const PageMap& pages);

class NewPageTree {
 public:
  // Reserves the root's object number first, so that pages can point to it.
  explicit NewPageTree(PdfDocument& doc);

  // Adds << /Type /Page /Parent root /MediaBox [0 0 W H] /Resources << >> >>.
  Result<ObjectRef> add_page(float width, float height);

  // Writes the root, adds a new catalog and points the trailer at it. The
  // old catalog and pages are no longer reached and are not saved.
  Status finish();

 private:
  PdfDocument& doc_;
  QPDFObjectHandle root_;
  std::vector<QPDFObjectHandle> kids_;
};

}  // namespace zv::assembly
