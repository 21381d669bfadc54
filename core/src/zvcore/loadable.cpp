/*
 * Loads the bytes and then asks for the page map, so a file that parses but yields no page map is
 * refused too.
 */
#include "zvcore/loadable.h"

#include <utility>

#include "zvcore/doc.h"

namespace zv::doc {

Status check_loadable(std::shared_ptr<const Bytes> pdf, const SecretString& password) {
  LoadOptions options;
  options.password = password;
  auto doc = load_document(std::move(pdf), options);
  if (!doc) return fail(doc.error());
  auto pages = get_pages_or_err(*doc);
  if (!pages) return fail(pages.error());
  retire(std::move(*doc));
  return {};
}

}  // namespace zv::doc
