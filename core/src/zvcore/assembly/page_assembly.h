// Assembling documents from pages, shared by the tools that rebuild or
// combine page trees: an empty target document, the flat /Pages root, and the
// copying of objects from one loaded document into another.
#pragma once

#include <cstdint>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zvcore/doc.h"

namespace zv::page_assembly {

// A document holding only a catalog and an empty /Pages root, whose header
// reads version (a version that is not digits and dots is read as "1.5").
Result<PdfDocument> new_document(std::string_view version);

// The catalog and the /Pages root of a document made by new_document.
QPDFObjectHandle catalog(PdfDocument& doc);
QPDFObjectHandle pages_root(PdfDocument& doc);

// Whether obj, a dictionary or a stream, has a /Type name equal to one of
// the given names (spelled without slash).
bool has_type(QPDFObjectHandle obj, std::initializer_list<std::string_view> types);

// A new /Pages dictionary: /Type /Pages, /Count and /Kids.
QPDFObjectHandle flat_root(std::span<const QPDFObjectHandle> pages);

// Makes root a flat page tree over pages, in order: /Kids lists them, /Count
// is their number and every page that is a dictionary gets root as /Parent.
// Refreshes the page cache.
void set_flat_tree(QPDF& pdf, QPDFObjectHandle root, std::span<const QPDFObjectHandle> pages);

// Copies objects of a source document into a target document. References
// are renumbered into the target; every object reached is copied once, on
// first sight, and shared objects stay shared. Objects the skip test refuses,
// and missing objects, are replaced by null, so no copy holds a reference
// that leads nowhere. Stream data is not read until the target is written:
// the source document must outlive the target's save.
class ObjectCopier {
 public:
  using SkipTest = std::function<bool(QPDFObjectHandle source_object)>;

  // A place in a copied array or dictionary that refers to a deferred
  // object (see defer).
  struct Site {
    QPDFObjectHandle container;  // a direct array or dictionary of the target
    std::string key;             // for a dictionary; empty for an array
    int index = 0;               // for an array
    QPDFObjGen source;           // the deferred object referred to
  };
  using DeferTest = std::function<bool(QPDFObjGen source)>;
  using SiteSink = std::function<void(Site)>;

  ObjectCopier(QPDF& source, QPDF& target, SkipTest skip);

  // References to objects that the test picks are neither copied nor cut:
  // their place is left null and reported to the sink, for the caller to
  // fill in as it sees fit. Takes precedence over map and skip.
  void defer(DeferTest test, SiteSink sink);

  // Every later reference to source stands for local, without copying.
  void map(ObjectRef source, QPDFObjectHandle local);

  // The target's version of a source value: direct values are copied with
  // their references translated, a reference gives its target object. The
  // objects reached are copied by finish().
  QPDFObjectHandle copy(QPDFObjectHandle value);

  // Copies every object reached so far, and everything they reach.
  void finish();

  // About how many bytes the objects copied so far take when stored: their
  // streams' stored lengths and a little for each object. A cheap estimate
  // of what they add to a save.
  std::uint64_t copied_bytes() const { return copied_bytes_; }

 private:
  struct Hash {
    std::size_t operator()(const QPDFObjGen& og) const noexcept {
      return std::hash<long long>()((static_cast<long long>(og.getObj()) << 16) ^ og.getGen());
    }
  };

  QPDFObjectHandle translate(QPDFObjectHandle value, int depth);
  // value's own content, also when value is an indirect object.
  QPDFObjectHandle contents(QPDFObjectHandle value, int depth, std::string_view skip_key = {});
  QPDFObjectHandle reference(QPDFObjectHandle ref);
  bool deferred(QPDFObjectHandle& item) const;

  QPDF& source_;
  QPDF& target_;
  SkipTest skip_;
  DeferTest defer_;
  SiteSink sink_;
  std::unordered_map<QPDFObjGen, QPDFObjectHandle, Hash> map_;
  std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> pending_;  // source, target
  std::uint64_t copied_bytes_ = 0;
};

}  // namespace zv::page_assembly
