#include "zvcore/tools/delete_pages.h"

#include <algorithm>
#include <string>

#include "zvcore/assembly/page_assembly.h"
#include "zvcore/assembly/page_labels.h"
#include "zvcore/internal/delete_pages.h"

namespace zv::delete_pages {
namespace {

// Whether the object of ref may be dropped as an annotation. A hostile file
// can list any object in /Annots; removing its catalog, a page, a page-tree
// node or a stream (a kept page's content) would break the output, and none
// of them is an annotation.
bool removable_annotation(PdfDocument& doc, ObjectRef ref, ObjectRef catalog) {
  if (ref == catalog) return false;
  auto object = doc::lookup(doc, ref);
  if (!object || !object->isDictionary()) return false;
  return !page_assembly::has_type(*object, {"Page", "Pages", "Catalog"});
}

}  // namespace

std::vector<ObjectRef> page_annot_refs(PdfDocument& doc, ObjectRef page) {
  const auto items = doc::page_annots(doc, page);
  return doc::array_refs(items);
}

void drop_dead_references(QPDFObjectHandle object, const std::set<ObjectRef>& removed_pages,
                          const std::set<ObjectRef>& removed_annots) {
  auto is_annot = [&](QPDFObjectHandle& h) {
    return h.isIndirect() && removed_annots.contains(ObjectRef::of(h));
  };
  auto is_dead = [&](QPDFObjectHandle& h) {
    if (!h.isIndirect()) return false;
    const auto ref = ObjectRef::of(h);
    return removed_pages.contains(ref) || removed_annots.contains(ref);
  };
  auto is_container = [](QPDFObjectHandle& h) {
    return !h.isIndirect() && (h.isArray() || h.isDictionary());
  };
  // The stack holds the object itself and then only direct containers.
  std::vector<QPDFObjectHandle> stack{std::move(object)};
  while (!stack.empty()) {
    QPDFObjectHandle value = stack.back();
    stack.pop_back();
    if (value.isStream()) value = value.getDict();
    if (value.isArray()) {
      std::vector<QPDFObjectHandle> items = value.getArrayAsVector();
      const auto kept_end = std::remove_if(items.begin(), items.end(), is_annot);
      if (kept_end != items.end()) {
        items.erase(kept_end, items.end());
        value.setArrayFromVector(items);
      }
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (is_dead(items[i])) {
          value.setArrayItem(static_cast<int>(i), QPDFObjectHandle::newNull());
        } else if (is_container(items[i])) {
          stack.push_back(items[i]);
        }
      }
    } else if (value.isDictionary()) {
      for (const auto& key : value.getKeys()) {
        QPDFObjectHandle item = value.getKey(key);
        if (is_dead(item)) {
          // qpdf stores a null value as an absent key, which PDF reads the
          // same way.
          value.replaceKey(key, QPDFObjectHandle::newNull());
        } else if (is_container(item)) {
          stack.push_back(item);
        }
      }
    }
  }
}

Result<Bytes> delete_pages(std::span<const std::uint8_t> pdf,
                           std::span<const std::uint32_t> pages) {
  if (pages.empty()) return fail(CoreError::invalid_argument("no hay páginas que borrar"));
  auto doc = doc::load_document(pdf);
  if (!doc) return fail(doc.error());
  auto map = doc::get_pages_or_err(*doc);
  if (!map) return fail(map.error());
  const std::size_t n = map->size();

  std::vector<std::uint32_t> doomed(pages.begin(), pages.end());
  std::sort(doomed.begin(), doomed.end());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  for (std::uint32_t p : doomed) {
    if (p == 0 || p > n) {
      return fail(CoreError::invalid_argument("la página " + std::to_string(p) +
                                              " no existe (el PDF tiene " + std::to_string(n) +
                                              ")"));
    }
  }
  if (doomed.size() == n) {
    return fail(CoreError::invalid_argument("no se pueden borrar todas las páginas"));
  }

  try {
    std::vector<std::pair<ObjectRef, QPDFObjectHandle>> kept;
    std::vector<std::uint32_t> kept_indices;
    std::set<ObjectRef> removed_pages;
    for (std::size_t i = 0; i < n; ++i) {
      const ObjectRef ref = (*map)[i];
      if (std::binary_search(doomed.begin(), doomed.end(), static_cast<std::uint32_t>(i + 1))) {
        removed_pages.insert(ref);
        continue;
      }
      auto copy = doc::page_with_inherited(*doc, ref);
      if (!copy) return fail(copy.error());
      kept.emplace_back(ref, *copy);
      kept_indices.push_back(static_cast<std::uint32_t>(i));
    }

    QPDFObjectHandle root_ref = doc->trailer().getKey("/Root");
    const std::optional<ObjectRef> catalog_ref =
        root_ref.isIndirect() ? std::optional(ObjectRef::of(root_ref)) : std::nullopt;

    // Annotations of removed pages that no kept page lists as well.
    std::set<ObjectRef> removed_annots;
    for (ObjectRef page : removed_pages) {
      for (ObjectRef annot : page_annot_refs(*doc, page)) {
        if (!removed_pages.contains(annot) &&
            removable_annotation(*doc, annot, catalog_ref.value_or(ObjectRef{}))) {
          removed_annots.insert(annot);
        }
      }
    }
    for (const auto& [page, copy] : kept) {
      for (ObjectRef annot : page_annot_refs(*doc, page)) removed_annots.erase(annot);
    }

    if (!catalog_ref) return fail(CoreError::parse("el PDF no tiene catálogo (/Root)"));

    QPDF& q = doc->pdf();
    std::vector<QPDFObjectHandle> kids;
    kids.reserve(kept.size());
    for (const auto& entry : kept) kids.push_back(q.getObject(entry.first.objgen()));
    QPDFObjectHandle root = q.makeIndirectObject(page_assembly::flat_root(kids));
    for (auto& [ref, copy] : kept) {
      copy.replaceKey("/Parent", root);
      q.replaceObject(ref.objgen(), copy);
    }

    auto catalog = doc::lookup(*doc, *catalog_ref);
    if (!catalog || !catalog->isDictionary()) {
      return fail(CoreError::parse("el catálogo (/Root) no es un diccionario"));
    }
    catalog->replaceKey("/Pages", root);
    page_labels::keep_labels(q, *catalog, kept_indices);

    // qpdf reads a missing object as null, so replacing an object by null
    // takes it out of the file.
    for (ObjectRef ref : removed_pages) q.replaceObject(ref.objgen(), QPDFObjectHandle::newNull());
    for (ObjectRef ref : removed_annots) q.replaceObject(ref.objgen(), QPDFObjectHandle::newNull());
    for (auto& object : q.getAllObjects()) {
      drop_dead_references(object, removed_pages, removed_annots);
    }
    q.updateAllPagesCache();
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  // The writer keeps only what the trailer reaches and numbers it from 1,
  // which prunes the old page tree and everything only removed pages used.
  return doc::save_document(*doc);
}

}  // namespace zv::delete_pages
