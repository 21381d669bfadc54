/*
 * Builds a one-level outline and saves the document with it. The input is checked first: the entry
 * list, the pages they point to and the catalog, so a refused call returns an error before
 * anything is added to the model. Then one item and one GoTo action are made for each entry, the
 * items are chained to their neighbours, and the new root takes the place of /Outlines. Errors
 * thrown by the PDF library while building come back as write errors.
 */
#include "zvcore/tools/bookmarks.h"
#include "zvcore/doc.h"

#include <algorithm>

namespace zv::bookmarks {
namespace {

// ASCII titles are stored as they are; any other text as UTF-16BE with its
// byte order mark, which every reader decodes.
std::string title_bytes(const std::string& title) {
  const bool ascii = std::all_of(title.begin(), title.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? title : doc::text_string_bytes(title);
}

}  // namespace

Result<Bytes> add_bookmarks(std::span<const std::uint8_t> pdf,
                            std::span<const NewBookmark> entries) {
  // The root's /First and /Last come from items.front() and items.back(), which need at least one
  // item.
  if (entries.empty()) return fail(CoreError::invalid_argument("entries no puede estar vacío"));
  auto doc = doc::load_document(pdf);
  if (!doc) return fail(doc.error());
  auto pages = doc::get_pages_or_err(*doc);
  if (!pages) return fail(pages.error());
  PageSelection targets;
  targets.reserve(entries.size());
  // Entry order and repeated pages are kept, because the build loop pairs (*selected)[i] with
  // entries[i].
  for (const auto& entry : entries) targets.push_back(entry.page);
  auto selected = doc::select_pages(*pages, targets);
  if (!selected) return fail(selected.error());

  try {
    auto catalog = doc::resolve(*doc, doc->trailer().getKey("/Root"));
    if (!catalog || !catalog->isDictionary()) {
      return fail(
          CoreError::parse("el PDF no tiene /Catalog: el /Root del trailer no es un "
                           "diccionario"));
    }
    QPDF& pdf_model = doc->pdf();
    // Numbered in the order root, then item and action of each entry.
    auto root = pdf_model.makeIndirectObject(QPDFObjectHandle::newDictionary());
    std::vector<QPDFObjectHandle> items;
    items.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto item = pdf_model.makeIndirectObject(QPDFObjectHandle::newDictionary());
      auto action = pdf_model.makeIndirectObject(QPDFObjectHandle::newDictionary());
      auto target = pdf_model.getObject((*selected)[i].objgen());
      action.replaceKey("/D",
                        QPDFObjectHandle::newArray({target, QPDFObjectHandle::newName("/Fit")}));
      action.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
      item.replaceKey("/Parent", root);
      item.replaceKey("/Title", QPDFObjectHandle::newString(title_bytes(entries[i].title)));
      item.replaceKey("/A", action);
      item.replaceKey("/F", QPDFObjectHandle::newInteger(0));
      item.replaceKey("/C", QPDFObjectHandle::newArray({doc::real(0), doc::real(0), doc::real(0)}));
      items.push_back(item);
    }
    // A second pass is needed because /Next points to an item made later. With three items the
    // first gets only /Next, the middle one both links and the last only /Prev; a single item gets
    // neither.
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) items[i].replaceKey("/Prev", items[i - 1]);
      if (i + 1 < items.size()) items[i].replaceKey("/Next", items[i + 1]);
    }
    root.replaceKey("/First", items.front());
    root.replaceKey("/Last", items.back());
    // A positive count shows the outline open; with no nested entries it equals the number of
    // items.
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(entries.size())));
    catalog->replaceKey("/Outlines", root);
  } catch (const std::exception& e) {
    return fail(CoreError::write(e.what()));
  }
  return doc::save_document(*doc);
}

}  // namespace zv::bookmarks
