/*
 * Puts the pages of a PDF into a caller-given order and returns the saved bytes. The order is
 * checked against the loaded page list before anything is edited, since later steps index that
 * list without further checks. Pages then receive the attributes they inherited, and the assembly
 * helpers rebuild the tree under the existing root and move the page labels along. Failures come
 * back as error results, and exceptions thrown during the edit are converted to one.
 */
#include "zvcore/tools/reorder.h"

#include <string>

#include "zvcore/assembly/page_assembly.h"
#include "zvcore/assembly/page_labels.h"
#include "zvcore/doc.h"

namespace zv::reorder {
namespace {

std::string kind_name(QPDFObjectHandle& h) {
  if (h.isNull()) return "null";
  if (h.isDictionary()) return "un diccionario";
  if (h.isArray()) return "un array";
  if (h.isStream()) return "un flujo";
  if (h.isName()) return "un nombre";
  if (h.isString()) return "una cadena";
  if (h.isInteger()) return "un entero";
  if (h.isReal()) return "un real";
  if (h.isBool()) return "un booleano";
  return "otro tipo";
}

}  // namespace

Status validate_permutation(std::span<const std::uint32_t> order, std::size_t page_count) {
  if (order.size() != page_count) {
    return fail(CoreError::invalid_argument("order tiene " + std::to_string(order.size()) +
                                            " elementos pero el PDF tiene " +
                                            std::to_string(page_count) + " páginas"));
  }
  // Slot 0 stays unused so that page numbers index the vector directly. With the length already
  // equal to page_count, having no repeats and no value out of range proves that every page is
  // named once. For 3 pages, {2, 2, 1} fails at the second 2.
  std::vector<bool> seen(page_count + 1, false);
  for (std::uint32_t v : order) {
    // This test must come before seen[v], which would otherwise be read out of bounds.
    if (v == 0 || v > page_count) {
      return fail(
          CoreError::invalid_argument("order contiene la página " + std::to_string(v) +
                                      ", fuera de rango 1..=" + std::to_string(page_count)));
    }
    if (seen[v]) {
      return fail(CoreError::invalid_argument("order repite la página " + std::to_string(v)));
    }
    seen[v] = true;
  }
  return {};
}

Result<Bytes> reorder_pages(std::span<const std::uint8_t> pdf,
                            std::span<const std::uint32_t> order) {
  auto doc = doc::load_document(pdf);
  if (!doc) return fail(doc.error());
  auto map = doc::get_pages_or_err(*doc);
  if (!map) return fail(map.error());
  const std::size_t n = map->size();
  if (auto valid = validate_permutation(order, n); !valid) return fail(valid.error());

  try {
    QPDF& q = doc->pdf();
    QPDFObjectHandle root_ref = doc->trailer().getKey("/Root");
    if (!root_ref.isIndirect() || !root_ref.isDictionary()) {
      return fail(CoreError::parse(
          std::string("el PDF no tiene /Catalog: ") +
          (root_ref.isIndirect() ? "/Root no es un diccionario" : "/Root no es una referencia")));
    }
    QPDFObjectHandle pages_ref = root_ref.getKey("/Pages");
    if (!pages_ref.isIndirect()) {
      const std::string why =
          root_ref.hasKey("/Pages")
              ? "se esperaba una referencia, se encontró " + kind_name(pages_ref)
              : std::string("falta la clave /Pages");
      return fail(CoreError::parse("/Catalog sin /Pages válido: " + why));
    }

    std::vector<QPDFObjectHandle> kids;
    kids.reserve(n);
    // Page numbers start at 1 and the map at 0, so order {3, 1, 2} takes map entries 2, 0 and 1.
    // Fetching by object id gives handles to the stored pages, not copies.
    for (std::uint32_t v : order) kids.push_back(q.getObject((*map)[v - 1].objgen()));

    auto root = doc::lookup(*doc, ObjectRef::of(pages_ref));
    // Every inherited value is read before any /Parent changes.
    for (ObjectRef ref : *map) {
      auto page = doc::lookup(*doc, ref);
      if (!page || !page->isDictionary()) continue;
      auto filled = doc::page_with_inherited(*doc, ref);
      if (!filled) return fail(filled.error());
      for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) {
        // A page's own value wins; only missing keys are filled. Without this, a page would lose
        // what it inherited from intermediate nodes once the tree is flat.
        if (!page->hasKey(key) && filled->hasKey(key)) page->replaceKey(key, filled->getKey(key));
      }
    }
    if (!root || !root->isDictionary()) {
      return fail(CoreError::parse("/Pages raíz inválido: el objeto " +
                                   std::to_string(pages_ref.getObjectID()) + " " +
                                   std::to_string(pages_ref.getGeneration()) +
                                   (root ? " no es un diccionario" : " no existe")));
    }
    page_assembly::set_flat_tree(q, *root, kids);
    std::vector<std::uint32_t> moved;
    moved.reserve(n);
    // keep_labels gets old positions counted from 0: order {3, 1, 2} becomes {2, 0, 1}.
    for (std::uint32_t v : order) moved.push_back(v - 1);
    page_labels::keep_labels(q, root_ref, moved);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  return doc::save_document(*doc);
}

}  // namespace zv::reorder
