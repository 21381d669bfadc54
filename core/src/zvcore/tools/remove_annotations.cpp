/*
 * Annotations are flattened from all the pages into entries, one per listing, gathered in groups
 * that each stand for one /Annots array. Removal marks entries by option, extends the marks to
 * popups, turns them into a set of object references, and only then rewrites arrays and nulls
 * objects. The same set drives the structure tree pass, where mutually recursive prune functions
 * work on copies held in an overlay and record the elements left without content. The parent tree
 * is pruned from that record, so it has to come second. Counting shares the collection step and
 * changes nothing.
 */
#include "zvcore/tools/remove_annotations.h"

#include <string>
#include <utility>

#include "zvcore/internal/remove_annotations.h"

namespace zv::remove_annotations {
namespace {

// Structure objects deeper than this are kept without a look.
constexpr unsigned kMaxStructDepth = 64;

// Follows a reference if there is one and drops the leading slash, so callers compare with "Page"
// and not "/Page". A missing value or one that is not a name gives nullopt, which compares unequal
// to every literal.
std::optional<std::string> name_of(PdfDocument& doc, QPDFObjectHandle value) {
  auto resolved = doc::resolve(doc, value);
  if (!resolved || !resolved->isName()) return std::nullopt;
  return resolved->getName().substr(1);
}

// Popups, widgets and the other group have no option and end in the default. Popups are marked
// later, through the annotation they belong to.
bool chosen(const RemoveAnnotationsOptions& o, AnnotationGroup g) {
  switch (g) {
    case AnnotationGroup::Comments:
      return o.comments;
    case AnnotationGroup::Marks:
      return o.marks;
    case AnnotationGroup::Stamps:
      return o.stamps;
    case AnnotationGroup::Links:
      return o.links;
    default:
      return false;
  }
}

// The pages in page order; none when the page tree gives none.
std::vector<ObjectRef> pages_of(PdfDocument& doc) {
  std::vector<ObjectRef> out;
  try {
    for (const auto& page : doc.pdf().getAllPages()) out.push_back(ObjectRef::of(page));
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

std::optional<ObjectRef> ref_of(QPDFObjectHandle value) {
  if (!value.isIndirect()) return std::nullopt;
  return ObjectRef::of(value);
}

// A hostile /Annots can list the catalog, a page or the page tree as an
// annotation; deleting them would break the document, and none of them is
// one.
bool deletable(PdfDocument& doc, ObjectRef ref) {
  auto root = doc.trailer().getKey("/Root");
  // The catalog is also recognised by its reference, because the check by /Type below would miss
  // one that carries no /Type.
  if (root.isIndirect() && ObjectRef::of(root) == ref) return false;
  auto obj = doc::lookup(doc, ref);
  // An object that is not a dictionary, such as an indirect /Annots array, passes here;
  // remove_annotations relies on this to delete emptied arrays.
  if (!obj || !obj->isDictionary()) return true;
  const auto type = name_of(doc, obj->getKey("/Type"));
  return type != "Page" && type != "Pages" && type != "Catalog";
}

void delete_object(PdfDocument& doc, ObjectRef ref) {
  // The object is overwritten with null, not taken out, so a reference to it that remains
  // elsewhere reads as null.
  if (deletable(doc, ref)) doc.pdf().replaceObject(ref.objgen(), QPDFObjectHandle::newNull());
}

// Indexes of the entries that are references, by object.
std::unordered_map<ObjectRef, std::vector<std::size_t>, RefHash> entries_by_ref(
    const std::vector<AnnotationEntry>& entries) {
  std::unordered_map<ObjectRef, std::vector<std::size_t>, RefHash> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Indexes are added in ascending order, so front() of a list is the first listing of that
    // object.
    if (entries[i].ref) out[*entries[i].ref].push_back(i);
  }
  return out;
}

// Works on a copy of the tree root and on the overlay in c; the document itself is written only
// after both pruning passes are done.
void clean_structure_tree(PdfDocument& doc, const RefSet& removed) {
  auto catalog = doc::resolve(doc, doc.trailer().getKey("/Root"));
  if (!catalog || !catalog->isDictionary()) return;
  auto root_entry = catalog->getKey("/StructTreeRoot");
  if (!root_entry.isIndirect()) return;
  const ObjectRef root_ref = ObjectRef::of(root_entry);
  auto stored = doc::lookup(doc, root_ref);
  if (!stored || !stored->isDictionary()) return;
  QPDFObjectHandle root = stored->shallowCopy();
  StructCleanup c(doc, removed);
  // This pass fills c.dropped, which the parent tree pass below reads. The root stays even when
  // all its kids go; it only loses /K.
  if (root.hasKey("/K") && prune_structure_node(c, root.getKey("/K"), 0) == Prune::Drop) {
    root.removeKey("/K");
  }
  if (!c.dropped.empty()) prune_parent_tree(c, root);
  for (const auto& [ref, obj] : c.overlay) {
    // Dropped elements also have a copy in the overlay. Writing it would be pointless, as the next
    // loop nulls them.
    if (!c.dropped.contains(ref)) doc.pdf().replaceObject(ref.objgen(), obj);
  }
  for (ObjectRef ref : c.dropped) delete_object(doc, ref);
  // The root is written last so that its pruned copy wins even if a malformed /K leads back to the
  // root and puts it in the overlay or among the dropped.
  doc.pdf().replaceObject(root_ref.objgen(), root);
}

}  // namespace

// The match is exact and case-sensitive: "Highlight" gives Marks, while "highlight" falls through
// to Other, which no option removes.
AnnotationGroup annotation_group(std::string_view subtype) {
  static const std::pair<std::string_view, AnnotationGroup> kGroups[] = {
      {"Text", AnnotationGroup::Comments},     {"Caret", AnnotationGroup::Comments},
      {"FreeText", AnnotationGroup::Comments}, {"Ink", AnnotationGroup::Marks},
      {"Line", AnnotationGroup::Marks},        {"Square", AnnotationGroup::Marks},
      {"Circle", AnnotationGroup::Marks},      {"Polygon", AnnotationGroup::Marks},
      {"PolyLine", AnnotationGroup::Marks},    {"Highlight", AnnotationGroup::Marks},
      {"Underline", AnnotationGroup::Marks},   {"Squiggly", AnnotationGroup::Marks},
      {"StrikeOut", AnnotationGroup::Marks},   {"Stamp", AnnotationGroup::Stamps},
      {"Link", AnnotationGroup::Links},        {"Popup", AnnotationGroup::Popups},
      {"Widget", AnnotationGroup::Widgets},
  };
  for (const auto& [name, group] : kGroups) {
    if (name == subtype) return group;
  }
  return AnnotationGroup::Other;
}

// Pages that name the same indirect array share one group, so its items are read once: if pages 1
// and 2 both point to one array of three items, the result is one group with two pages and three
// entries. Each entry keeps its group index and its position in that group's items, which is how
// remove_annotations finds the item again.
CollectedAnnotations collect_annotations(PdfDocument& doc) {
  CollectedAnnotations out;
  std::unordered_map<ObjectRef, std::size_t, RefHash> arrays;  // array -> group
  // An object listed again shares what its first entry read: a page can
  // name one annotation hundreds of thousands of times.
  std::unordered_map<ObjectRef, std::size_t, RefHash> first_entry;
  for (ObjectRef page : pages_of(doc)) {
    const auto array = doc::page_annots_ref(doc, page);
    if (array) {
      if (auto it = arrays.find(*array); it != arrays.end()) {
        out.groups[it->second].pages.push_back(page);
        continue;
      }
    }
    auto items = doc::page_annots(doc, page);
    // A page with no annotations makes no group, but an indirect array does even when it is empty.
    if (!array && items.empty()) continue;
    const std::size_t index = out.groups.size();
    if (array) arrays.emplace(*array, index);
    for (std::size_t i = 0; i < items.size(); ++i) {
      AnnotationEntry entry;
      entry.group = index;
      entry.position = i;
      entry.ref = ref_of(items[i]);
      if (entry.ref) {
        // The stored index is the place this entry is about to take in out.entries, so it stays
        // right only if exactly one entry is pushed per item.
        const auto [seen, fresh] = first_entry.try_emplace(*entry.ref, out.entries.size());
        if (!fresh) {
          const AnnotationEntry& first = out.entries[seen->second];
          // Both fields are copied before push_back, which may reallocate the vector and leave the
          // reference dangling.
          entry.dict = first.dict;
          entry.kind = first.kind;
          out.entries.push_back(std::move(entry));
          continue;
        }
      }
      if (auto dict = doc::resolve(doc, items[i]); dict && dict->isDictionary()) {
        entry.dict = dict->shallowCopy();
        if (auto subtype = name_of(doc, entry.dict->getKey("/Subtype"))) {
          entry.kind = annotation_group(*subtype);
        }
      }
      out.entries.push_back(std::move(entry));
    }
    out.groups.push_back({{page}, std::move(items), array});
  }
  return out;
}

// Returns nullopt when there is nothing to cut, so the caller rewrites only annotations that
// change. The cuts are made on a copy. /RT goes with /IRT because it only qualifies that reply
// link. A /Popup or /IRT stored as a direct value never matches, since the set holds references.
std::optional<QPDFObjectHandle> detach_from_removed(QPDFObjectHandle annot, const RefSet& removed) {
  if (removed.empty()) return std::nullopt;
  auto is_removed = [&](QPDFObjectHandle v) {
    return v.isIndirect() && removed.contains(ObjectRef::of(v));
  };
  const bool popup = is_removed(annot.getKey("/Popup"));
  const bool reply = is_removed(annot.getKey("/IRT"));
  if (!popup && !reply) return std::nullopt;
  QPDFObjectHandle copy = annot.shallowCopy();
  if (popup) copy.removeKey("/Popup");
  if (reply) {
    copy.removeKey("/IRT");
    copy.removeKey("/RT");
  }
  return copy;
}

Result<AnnotationGroupCounts> count_annotation_groups(std::span<const std::uint8_t> pdf) {
  auto doc = doc::load_unencrypted(pdf);
  if (!doc) return fail(doc.error());
  AnnotationGroupCounts counts;
  try {
    const auto collected = collect_annotations(*doc);
    RefSet counted;
    for (const auto& entry : collected.entries) {
      // Only references can be recognised as repeats; direct annotations have no identity, so each
      // entry of theirs counts.
      if (entry.ref && !counted.insert(*entry.ref).second) continue;
      switch (entry.kind) {
        case AnnotationGroup::Comments:
          ++counts.comments;
          break;
        case AnnotationGroup::Marks:
          ++counts.marks;
          break;
        case AnnotationGroup::Stamps:
          ++counts.stamps;
          break;
        case AnnotationGroup::Links:
          ++counts.links;
          break;
        case AnnotationGroup::Popups:
          ++counts.popups;
          break;
        case AnnotationGroup::Widgets:
          ++counts.widgets;
          break;
        case AnnotationGroup::Other:
          ++counts.other;
          break;
      }
      ++counts.total;
    }
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  return counts;
}

Result<Bytes> remove_annotations(std::span<const std::uint8_t> pdf,
                                 const RemoveAnnotationsOptions& options) {
  auto loaded = doc::load_unencrypted(pdf);
  if (!loaded) return fail(loaded.error());
  PdfDocument& doc = *loaded;
  try {
    auto [groups, entries] = collect_annotations(doc);
    // by_ref stores positions in entries, so from here on entries may change their marks but must
    // not be added, removed or reordered.
    const auto by_ref = entries_by_ref(entries);

    for (auto& entry : entries) entry.marked = chosen(options, entry.kind);

    // The popups of marked annotations, listed or not; each annotation and
    // each popup is looked at once, however often the pages list them.
    std::vector<std::size_t> popup_marks;
    std::vector<ObjectRef> unlisted_popups;
    RefSet annotations_seen;
    RefSet popups_seen;
    for (auto& entry : entries) {
      if (!entry.marked || !entry.dict) continue;
      if (entry.ref && !annotations_seen.insert(*entry.ref).second) continue;
      const auto popup = ref_of(entry.dict->getKey("/Popup"));
      if (!popup || !popups_seen.insert(*popup).second) continue;
      if (auto it = by_ref.find(*popup); it != by_ref.end()) {
        for (std::size_t i : it->second) {
          // A /Popup that points at a listed annotation of another kind does not mark it, so a
          // wrong link cannot remove, say, a form widget.
          if (entries[i].kind == AnnotationGroup::Popups) popup_marks.push_back(i);
        }
      } else if (auto obj = doc::lookup(doc, *popup);
                 obj && obj->isDictionary() && name_of(doc, obj->getKey("/Subtype")) == "Popup") {
        // No page lists this popup, so it has no entry to mark. It is kept aside and joins the
        // removed set once the marks are final.
        unlisted_popups.push_back(*popup);
      }
    }
    // Marks are set after the loop because the loop acts on marked entries: setting them earlier
    // would make a popup count as a chosen annotation and have its own /Popup followed.
    for (std::size_t i : popup_marks) entries[i].marked = true;

    // The other popups go with their parent; those without one that a page
    // lists go with the comments.
    popup_marks.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto& entry = entries[i];
      if (entry.kind != AnnotationGroup::Popups || entry.marked || !entry.dict) continue;
      const auto parent = ref_of(entry.dict->getKey("/Parent"));
      const auto it = parent ? by_ref.find(*parent) : by_ref.end();
      // The parent's first listing is enough, since repeated listings share their kind and thus
      // their mark. With marks on and comments off, a popup whose parent is a listed Ink
      // annotation goes, while one with no listed parent stays.
      const bool mark = it != by_ref.end() ? entries[it->second.front()].marked : options.comments;
      if (mark) popup_marks.push_back(i);
    }
    for (std::size_t i : popup_marks) entries[i].marked = true;

    RefSet removed;
    for (const auto& entry : entries) {
      if (entry.marked && entry.ref) removed.insert(*entry.ref);
    }
    // Every listing of a removed object must be marked, or a rebuilt array would keep a reference
    // to an object that is nulled below.
    for (auto& entry : entries) {
      if (entry.ref && removed.contains(*entry.ref)) entry.marked = true;
    }
    removed.insert(unlisted_popups.begin(), unlisted_popups.end());

    // A kept annotation loses its links to removed ones: a listed object is
    // replaced once, a direct item in its array.
    std::unordered_map<ObjectRef, QPDFObjectHandle, RefHash> changed;
    RefSet detached;
    auto detach = [&](const AnnotationEntry& entry, QPDFObjectHandle& item) {
      // An annotation listed several times is examined at its first kept listing only; the
      // replaced object serves the others.
      if (entry.ref && !detached.insert(*entry.ref).second) return;
      auto copy = detach_from_removed(*entry.dict, removed);
      if (!copy) return;
      if (entry.ref) {
        changed[*entry.ref] = *copy;
      } else {
        item = *copy;
      }
    };
    // No value means the array is left as it is, while an empty vector means every item was
    // removed. The write loop below treats the two differently.
    std::vector<std::optional<std::vector<QPDFObjectHandle>>> rebuilt(groups.size());
    std::vector<std::vector<std::size_t>> group_entries(groups.size());
    for (std::size_t i = 0; i < entries.size(); ++i) group_entries[entries[i].group].push_back(i);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      bool any_marked = false;
      for (std::size_t i : group_entries[g]) any_marked = any_marked || entries[i].marked;
      if (!any_marked) {
        for (std::size_t i : group_entries[g]) {
          QPDFObjectHandle unused;
          if (entries[i].ref && entries[i].dict) detach(entries[i], unused);
        }
        continue;
      }
      // Kept items are copied in order rather than erasing the others one by
      // one, which moves the rest of the array each time.
      std::vector<QPDFObjectHandle> items;
      for (std::size_t i : group_entries[g]) {
        const auto& entry = entries[i];
        if (entry.marked) continue;
        QPDFObjectHandle item = groups[g].items[entry.position];
        if (entry.dict) detach(entry, item);
        items.push_back(std::move(item));
      }
      rebuilt[g] = std::move(items);
    }

    for (const auto& [ref, dict] : changed) doc.pdf().replaceObject(ref.objgen(), dict);

    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (!rebuilt[g]) continue;
      const auto& group = groups[g];
      const auto& items = *rebuilt[g];
      if (!items.empty()) {
        if (group.array) {
          // The array is replaced under its own object number, so all the pages that share it see
          // the new items without being touched.
          doc.pdf().replaceObject(group.array->objgen(), QPDFObjectHandle::newArray(items));
        } else if (auto page = doc::lookup(doc, group.pages.front());
                   page && page->isDictionary()) {
          page->replaceKey("/Annots", QPDFObjectHandle::newArray(items));
        }
        continue;
      }
      for (ObjectRef p : group.pages) {
        if (auto page = doc::lookup(doc, p); page && page->isDictionary()) {
          page->removeKey("/Annots");
        }
      }
      if (group.array) delete_object(doc, *group.array);
    }

    // Objects are nulled after the arrays have stopped listing them. The set is empty when only
    // direct annotations were marked, and the structure tree, which names annotations by
    // reference, then needs no cleaning.
    for (ObjectRef ref : removed) delete_object(doc, ref);
    if (!removed.empty()) clean_structure_tree(doc, removed);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  doc::prune_unreachable(doc);
  auto bytes = doc::save_document(doc);
  // Any save failure is reported as a write error, keeping only its message.
  if (!bytes) return fail(CoreError::write(bytes.error().message));
  return std::move(*bytes);
}

// ---- the structure tree --------------------------------------------------

std::optional<QPDFObjectHandle> lookup_object(StructCleanup& c, ObjectRef ref) {
  // The overlay comes first so that a later step builds on copies already pruned, not on the
  // stored object, whose earlier edits would be lost.
  if (auto it = c.overlay.find(ref); it != c.overlay.end()) return it->second;
  return doc::lookup(c.doc, ref);
}

Prune prune_structure_node(StructCleanup& c, QPDFObjectHandle node, unsigned depth) {
  // Past the depth limit or with the budget spent the answer is Keep, so an oversized tree is
  // pruned less but loses nothing it should hold. The budget is shared with the parent tree pass.
  if (depth > kMaxStructDepth || c.budget == 0) return Prune::Keep;
  --c.budget;
  if (node.isIndirect()) {
    const ObjectRef ref = ObjectRef::of(node);
    // Asked before the visited check, so a second reference to a dropped element is dropped too. A
    // node visited but not dropped, including one still being processed in a cycle, is kept.
    if (c.dropped.contains(ref)) return Prune::Drop;
    if (!c.visited.insert(ref).second) return Prune::Keep;
    auto obj = lookup_object(c, ref);
    if (!obj) return Prune::Keep;
    QPDFObjectHandle copy;
    Prune answer;
    if (obj->isDictionary()) {
      copy = obj->shallowCopy();
      answer = prune_structure_element(c, copy, depth);
    } else if (obj->isArray()) {
      copy = obj->shallowCopy();
      answer = prune_structure_array(c, copy, depth);
    } else {
      return Prune::Keep;
    }
    c.overlay[ref] = copy;
    if (answer == Prune::Drop) c.dropped.insert(ref);
    return answer;
  }
  if (node.isDictionary()) return prune_structure_element(c, node, depth);
  if (node.isArray()) return prune_structure_array(c, node, depth);
  // Plain integers in /K end here; they are marked-content identifiers, which point at page
  // content and not at annotations.
  return Prune::Keep;
}

Prune prune_structure_array(StructCleanup& c, QPDFObjectHandle array, unsigned depth) {
  // Runs backwards so that erasing an item leaves the indexes still to visit unchanged. From [OBJR
  // to a removed annotation, 3], the 3 is kept, the OBJR is erased, and the one item left gives
  // Keep. An array that was already empty gives Drop.
  for (int i = array.getArrayNItems() - 1; i >= 0; --i) {
    if (prune_structure_node(c, array.getArrayItem(i), depth + 1) == Prune::Drop) {
      array.eraseItem(i);
    }
  }
  return array.getArrayNItems() > 0 ? Prune::Keep : Prune::Drop;
}

Prune prune_structure_element(StructCleanup& c, QPDFObjectHandle element, unsigned depth) {
  const auto type = name_of(c.doc, element.getKey("/Type"));
  if (type == "MCR") return Prune::Keep;
  if (type == "OBJR") {
    auto obj = element.getKey("/Obj");
    // An object reference (OBJR) goes only when the annotation it names is in the removed set.
    const bool gone = obj.isIndirect() && c.removed.contains(ObjectRef::of(obj));
    return gone ? Prune::Drop : Prune::Keep;
  }
  // An element that had no /K to begin with stays; only elements emptied by this removal are
  // dropped.
  if (!element.hasKey("/K")) return Prune::Keep;
  if (prune_structure_node(c, element.getKey("/K"), depth + 1) == Prune::Drop) {
    element.removeKey("/K");
    // Drop travels upwards: a Link element whose only kid was a removed OBJR is dropped, its
    // parent's array erases it, and the parent is dropped as well if nothing else remains there.
    return Prune::Drop;
  }
  return Prune::Keep;
}

void prune_parent_tree(StructCleanup& c, QPDFObjectHandle root) {
  if (!root.hasKey("/ParentTree")) return;
  // A separate visited set keeps number tree nodes apart from the structure nodes recorded in
  // c.visited.
  RefSet visited;
  prune_parent_tree_kid(c, root.getKey("/ParentTree"), 0, visited);
}

void prune_parent_tree_kid(StructCleanup& c, QPDFObjectHandle kid, unsigned depth,
                           RefSet& visited) {
  if (depth > kMaxStructDepth || c.budget == 0) return;
  --c.budget;
  if (!kid.isIndirect()) {
    if (kid.isDictionary()) prune_parent_tree_node(c, kid, depth, visited);
    return;
  }
  const ObjectRef ref = ObjectRef::of(kid);
  // Each indirect node is handled once, which also ends loops among /Kids.
  if (!visited.insert(ref).second) return;
  auto obj = lookup_object(c, ref);
  if (!obj || !obj->isDictionary()) return;
  QPDFObjectHandle copy = obj->shallowCopy();
  prune_parent_tree_node(c, copy, depth, visited);
  c.overlay[ref] = copy;
}

void prune_parent_tree_node(StructCleanup& c, QPDFObjectHandle node, unsigned depth,
                            RefSet& visited) {
  auto nums = node.getKey("/Nums");
  if (nums.isIndirect()) {
    const ObjectRef ref = ObjectRef::of(nums);
    // If two nodes share one /Nums array, the second starts from the copy the first already
    // pruned.
    if (auto obj = lookup_object(c, ref); obj && obj->isArray()) {
      QPDFObjectHandle copy = obj->shallowCopy();
      prune_parent_tree_nums(c, copy);
      c.overlay[ref] = copy;
    }
  } else if (nums.isArray()) {
    prune_parent_tree_nums(c, nums);
  }
  auto kids = node.getKey("/Kids");
  std::optional<QPDFObjectHandle> array = kids;
  if (kids.isIndirect()) array = lookup_object(c, ObjectRef::of(kids));
  // A missing /Kids is not an array, so a leaf node ends here.
  if (!array || !array->isArray()) return;
  for (const auto& item : array->getArrayAsVector()) {
    prune_parent_tree_kid(c, item, depth + 1, visited);
  }
}

void prune_parent_tree_nums(StructCleanup& c, QPDFObjectHandle nums) {
  // /Nums alternates keys and values, and i walks the keys from the last full pair. With 7 items
  // it starts at 7 / 2 * 2 - 2 = 4, leaving the unpaired item 6 alone; with none it starts at -2
  // and the loop does not run.
  for (int i = nums.getArrayNItems() / 2 * 2 - 2; i >= 0; i -= 2) {
    auto value = nums.getArrayItem(i + 1);
    if (value.isIndirect() && c.dropped.contains(ObjectRef::of(value))) {
      // The value is erased before its key; the other way round, the value would shift down to i
      // and the second erase would miss it.
      nums.eraseItem(i + 1);
      nums.eraseItem(i);
    }
  }
}

}  // namespace zv::remove_annotations
