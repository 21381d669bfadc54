// Taking a page's /Annots array into an incremental update without changing
// what other pages show.
#include <qpdf/QPDFExc.hh>

#include "zvcore/doc/incremental.h"

namespace zv::incremental {
namespace {

// Direct arrays nested deeper than this are shared rather than copied.
constexpr int kMaxCopyDepth = 64;

// A copy of a direct value whose direct arrays and dictionaries are new
// objects too, so that changing the copy (an annotation dictionary held
// directly in /Annots) leaves the original alone. References stay references.
QPDFObjectHandle direct_copy(QPDFObjectHandle obj, int depth) {
  if (obj.isIndirect() || depth > kMaxCopyDepth) return obj;
  if (obj.isArray()) {
    auto out = QPDFObjectHandle::newArray();
    for (const auto& item : obj.getArrayAsVector()) out.appendItem(direct_copy(item, depth + 1));
    return out;
  }
  if (obj.isDictionary()) {
    auto out = QPDFObjectHandle::newDictionary();
    for (const auto& key : obj.getKeys()) {
      out.replaceKey(key, direct_copy(obj.getKey(key), depth + 1));
    }
    return out;
  }
  return obj;
}

// Whether a page other than `page` has /Annots as a reference to `array`.
bool named_by_other_page(IncrementalEdit& edit, ObjectRef page, ObjectRef array) {
  for (ObjectRef other : edit.pages) {
    if (other == page) continue;
    auto dict = doc::lookup(edit.base, other);
    if (!dict || !dict->isDictionary()) continue;
    auto annots = dict->getKey("/Annots");
    if (annots.isIndirect() && ObjectRef::of(annots) == array) return true;
  }
  return false;
}

}  // namespace

Result<QPDFObjectHandle> own_page_annots(IncrementalEdit& edit, ObjectRef page) {
  try {
    auto dict = doc::lookup(edit.base, page);
    if (dict && dict->isDictionary()) {
      auto annots = dict->getKey("/Annots");
      if (annots.isIndirect()) {
        const ObjectRef ref = ObjectRef::of(annots);
        auto target = doc::lookup(edit.base, ref);
        if (!target) return get_object(edit, ref);  // its error: the object is missing
        if (target->isArray()) {
          if (!named_by_other_page(edit, page, ref)) return get_object(edit, ref);
          auto own = get_object(edit, page);
          if (!own) return fail(own.error());
          auto items = QPDFObjectHandle::newArray();
          for (const auto& item : target->getArrayAsVector()) {
            items.appendItem(direct_copy(item, 0));
          }
          own->replaceKey("/Annots", items);
          return own->getKey("/Annots");
        }
      }
    }
    auto own = get_object(edit, page);
    if (!own) return fail(own.error());
    if (!own->isDictionary()) {
      return fail(
          CoreError::parse("la página no es un diccionario: se esperaba un diccionario y es " +
                           std::string(own->getTypeName())));
    }
    auto annots = own->getKey("/Annots");
    if (annots.isIndirect() || !annots.isArray()) {
      own->replaceKey("/Annots", QPDFObjectHandle::newArray());
    }
    return own->getKey("/Annots");
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

}  // namespace zv::incremental
