// Removing the objects that nothing reaches from the trailer.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "zvcore/doc.h"

namespace zv::doc {
namespace {

struct ObjGenHash {
  std::size_t operator()(const QPDFObjGen& og) const noexcept {
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(og.getObj()) << 16) ^
                                      static_cast<std::uint64_t>(og.getGen()));
  }
};
using ObjGenSet = std::unordered_set<QPDFObjGen, ObjGenHash>;

// Every object reached from the trailer through references. Reading them
// loads those stored in object streams, so that deleting an object stream
// afterwards loses nothing that stays.
ObjGenSet reachable(QPDF& pdf) {
  ObjGenSet reached;
  std::vector<QPDFObjectHandle> stack{pdf.getTrailer()};
  // Only references and containers lead further.
  auto push = [&](QPDFObjectHandle item) {
    if (item.isIndirect() || item.isDictionary() || item.isArray()) stack.push_back(item);
  };
  while (!stack.empty()) {
    QPDFObjectHandle obj = stack.back();
    stack.pop_back();
    if (obj.isIndirect() && !reached.insert(obj.getObjGen()).second) continue;
    try {
      if (obj.isStream()) {
        stack.push_back(obj.getDict());
      } else if (obj.isDictionary()) {
        for (const auto& [key, value] : obj.getDictAsMap()) push(value);
      } else if (obj.isArray()) {
        for (const auto& item : obj.getArrayAsVector()) push(item);
      }
    } catch (const std::exception&) {
      // An object that cannot be read reaches nothing further.
    }
  }
  return reached;
}

}  // namespace

std::vector<ObjectRef> prune_unreachable(PdfDocument& doc) {
  QPDF& pdf = doc.pdf();
  std::vector<QPDFObjGen> doomed;
  try {
    const auto reached = reachable(pdf);
    // All of them are chosen before the first goes: one may be the object
    // stream that holds others.
    for (auto& obj : pdf.getAllObjects()) {
      const QPDFObjGen og = obj.getObjGen();
      if (reached.contains(og)) continue;
      bool absent = false;
      try {
        absent = obj.isNull();
      } catch (const std::exception&) {
        // Unreadable and unreachable: removed like the rest.
      }
      if (!absent) doomed.push_back(og);
    }
  } catch (const std::exception&) {
    // A document that cannot be walked keeps every object.
    return {};
  }
  std::vector<ObjectRef> removed;
  removed.reserve(doomed.size());
  for (const QPDFObjGen& og : doomed) {
    try {
      // qpdf reads a missing object as null: replacing by null removes it.
      pdf.replaceObject(og, QPDFObjectHandle::newNull());
      removed.push_back(ObjectRef::from(og));
    } catch (const std::exception&) {
    }
  }
  std::sort(removed.begin(), removed.end());
  return removed;
}

}  // namespace zv::doc
