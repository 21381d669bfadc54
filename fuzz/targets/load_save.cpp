// Loading, the page map and geometry, capped decoding of page contents, and
// saving; a document that saves must load again.
#include <cstdlib>

#include "fuzz_support.h"
#include "zvcore/doc.h"

ZV_FUZZ_TARGET(load_save) {
  auto doc = zv::doc::load_document(input);
  if (!doc) return;
  (void)zv::doc::is_protected(*doc);
  if (auto pages = zv::doc::get_pages_or_err(*doc)) {
    for (const auto page : *pages) {
      (void)zv::doc::page_geometry(*doc, page);
      (void)zv::doc::page_with_inherited(*doc, page);
      auto dict = zv::doc::page_dict(*doc, page);
      if (!dict) continue;
      auto contents = zv::doc::resolve(*doc, dict->getKey("/Contents"));
      if (contents && contents->isStream()) (void)zv::doc::decode_stream(*contents);
    }
  }
  auto saved = zv::doc::save_document(*doc);
  if (!saved) return;
  if (!zv::doc::load_document(*saved)) std::abort();
}
