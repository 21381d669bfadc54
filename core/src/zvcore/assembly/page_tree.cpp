/*
 * Replaces a document's page tree with a new flat one. The old pages can be wrapped as XObjects,
 * new pages are added in output order, and finish then links them under the root and makes that
 * root current. The root object exists from construction but stays empty until finish, which has
 * to come last.
 */
#include "zvcore/assembly/page_tree.h"

namespace zv::assembly {

Result<std::vector<std::optional<PageXObject>>> wrap_pages_upright(PdfDocument& doc,
                                                                   const PageMap& pages) {
  std::vector<std::optional<PageXObject>> out;
  out.reserve(pages.size());
  for (ObjectRef page : pages) {
    auto x = form_xobject::page_as_xobject_with_annotations(doc, page, true);
    if (!x) return fail(x.error());
    // An empty optional is stored too, so each entry keeps the position of its page.
    out.push_back(*x);
  }
  return out;
}

NewPageTree::NewPageTree(PdfDocument& doc)
    : doc_(doc), root_(doc.pdf().makeIndirectObject(QPDFObjectHandle::newDictionary())) {}

Result<ObjectRef> NewPageTree::add_page(float width, float height) {
  try {
    auto page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/Parent", root_);
    auto box = QPDFObjectHandle::newArray();
    box.appendItem(QPDFObjectHandle::newInteger(0));
    box.appendItem(QPDFObjectHandle::newInteger(0));
    box.appendItem(doc::real(width));
    box.appendItem(doc::real(height));
    page.replaceKey("/MediaBox", box);
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    auto ref = doc_.pdf().makeIndirectObject(page);
    // The handle is only collected here; finish writes /Kids, so a page added after it would be
    // missing from the tree.
    kids_.push_back(ref);
    return ObjectRef::of(ref);
  } catch (const std::exception& e) {
    return fail(CoreError::write(std::string("no se pudo crear la página: ") + e.what()));
  }
}

Status NewPageTree::finish() {
  try {
    root_.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    root_.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids_.size())));
    root_.replaceKey("/Kids", QPDFObjectHandle::newArray(kids_));
    auto catalog = QPDFObjectHandle::newDictionary();
    catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    catalog.replaceKey("/Pages", root_);
    QPDF& pdf = doc_.pdf();
    // The new catalog holds only /Type and /Pages; other entries of the old one, such as
    // /Outlines, are not carried over. The page cache is refreshed after this switch because qpdf
    // builds it from /Root.
    pdf.getTrailer().replaceKey("/Root", pdf.makeIndirectObject(catalog));
    pdf.updateAllPagesCache();
    return {};
  } catch (const std::exception& e) {
    return fail(CoreError::write(std::string("no se pudo crear el árbol de páginas: ") + e.what()));
  }
}

}  // namespace zv::assembly
