// The steps of annotation removal over a loaded document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zvcore/doc.h"
#include "zvcore/tools/remove_annotations.h"

namespace zv::remove_annotations {

struct RefHash {
  std::size_t operator()(ObjectRef r) const noexcept {
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(r.number) << 16) ^ r.generation);
  }
};
using RefSet = std::unordered_set<ObjectRef, RefHash>;

// The pages that share one /Annots array: a direct array has one page.
struct AnnotsListGroup {
  std::vector<ObjectRef> pages;
  std::vector<QPDFObjectHandle> items;
  // When the pages' /Annots is a reference.
  std::optional<ObjectRef> array;
};

// One item of one group's array.
struct AnnotationEntry {
  // A copy of the annotation; none when the item is no dictionary.
  std::optional<QPDFObjectHandle> dict;
  std::size_t group = 0;
  std::size_t position = 0;
  // When the item is a reference.
  std::optional<ObjectRef> ref;
  AnnotationGroup kind = AnnotationGroup::Other;
  bool marked = false;
};

struct CollectedAnnotations {
  std::vector<AnnotsListGroup> groups;
  std::vector<AnnotationEntry> entries;
};

// In page order, then array order.
CollectedAnnotations collect_annotations(PdfDocument& doc);

// A copy of the annotation without a /Popup, or an /IRT (and /RT), that
// refers to a removed object; none when nothing changes.
std::optional<QPDFObjectHandle> detach_from_removed(QPDFObjectHandle annot, const RefSet& removed);

// ---- the structure tree --------------------------------------------------

// The working state of one clean-up. Changed objects wait in the overlay
// until the walk ends; lookups see them first.
struct StructCleanup {
  explicit StructCleanup(PdfDocument& d, const RefSet& r) : doc(d), removed(r) {}
  PdfDocument& doc;
  const RefSet& removed;
  std::unordered_map<ObjectRef, QPDFObjectHandle, RefHash> overlay;
  RefSet dropped;
  RefSet visited;
  std::uint32_t budget = 100000;
};

enum class Prune : std::uint8_t { Keep, Drop };

std::optional<QPDFObjectHandle> lookup_object(StructCleanup& c, ObjectRef ref);
Prune prune_structure_node(StructCleanup& c, QPDFObjectHandle node, unsigned depth);
Prune prune_structure_array(StructCleanup& c, QPDFObjectHandle array, unsigned depth);
Prune prune_structure_element(StructCleanup& c, QPDFObjectHandle element, unsigned depth);
void prune_parent_tree(StructCleanup& c, QPDFObjectHandle root);
void prune_parent_tree_kid(StructCleanup& c, QPDFObjectHandle kid, unsigned depth, RefSet& visited);
void prune_parent_tree_node(StructCleanup& c, QPDFObjectHandle node, unsigned depth,
                            RefSet& visited);
void prune_parent_tree_nums(StructCleanup& c, QPDFObjectHandle nums);

}  // namespace zv::remove_annotations
