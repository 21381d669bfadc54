// Sanitizing: a walk over the places where a reader finds actions, scripts,
// forms and attached files, then a scrub of every object left, so that
// whatever the walk did not reach is emptied too.
//
// The walk never changes the loaded document: it reads through its own
// copies (edits first) and collects objects to delete; both are written
// when it ends.
#include "zvcore/tools/sanitize.h"

#include <array>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "zvcore/doc.h"
#include "zvcore/error.h"
#include "zvcore/internal/add_attachments.h"
#include "zvcore/internal/sanitize.h"

namespace zv::sanitize {
namespace {

// Steps shared by the whole walk: hops along /Next chains, outline items and form fields each take
// one. At zero the walk stops following these; the closing scrub does not depend on it.
constexpr std::uint32_t kBudget = 50000;
// Limits how deep the walk recurses through action chains and nested form fields.
constexpr unsigned kMaxChainDepth = 32;
constexpr std::uint8_t kTreeDepth = 32;
constexpr std::size_t kTreeEntries = 50000;
constexpr std::size_t kMaxDoomed = 50000;
// Limits nesting of direct objects inside one stored object. The scans do not follow references,
// so depth starts again at 0 for each stored object. The reference collectors stop quietly at this
// limit, while the scrub returns an error with kTooDeep.
constexpr unsigned kMaxScanDepth = 256;
constexpr std::size_t kMaxStructureRefs = 1000000;
constexpr const char* kTooDeep =
    "el PDF anida sus objetos más de lo que se puede revisar con garantías";

// Where an action was found. It only selects the counter in report_slot and has no influence on
// whether the action is removed.
enum class ActionContext { OpenAction, Document, Page, Annotation, Widget };

// State shared by all steps of the walk. Edited copies gather in replacements and objects to
// delete in doomed; an object may be in both, and then deletion wins in write_edits. The visited
// set holds annotations and fields already judged, so that a widget reached from its page and
// again from the form is counted once.
struct SanitizeWalk {
  PdfDocument& document;
  // Filled by position in strip_active_content, so it must stay the second member.
  bool strip_attachments = true;
  std::set<ObjectRef> visited;
  std::set<ObjectRef> doomed;
  std::map<ObjectRef, QPDFObjectHandle> replacements;
  SanitizeReport counts;
  std::uint32_t budget = kBudget;
};

using RefSet = std::set<ObjectRef>;

std::optional<ObjectRef> ref_of(QPDFObjectHandle h) {
  if (!h.isIndirect()) return std::nullopt;
  return ObjectRef::of(h);
}

// qpdf's type tests look through references, so a reference to a dictionary would also pass
// isDictionary. The extra test matters because a direct value is edited in place, whereas a
// referenced one needs its own copy stored.
bool is_direct_dict(QPDFObjectHandle h) {
  return !h.isIndirect() && h.isDictionary();
}

bool is_direct_array(QPDFObjectHandle h) {
  return !h.isIndirect() && h.isArray();
}

// ---- reading through the walk ---------------------------------------------

// The current copy of a stored object: the walk's edit, else a copy of the
// document's (streams are not copied; the walk never edits one).
std::optional<QPDFObjectHandle> walk_get(SanitizeWalk& w, ObjectRef ref) {
  // Handles share their object, so a change made through the returned handle also shows in the
  // stored edit. A fresh copy from below is different: its changes are lost unless the caller
  // passes it to walk_store.
  if (auto it = w.replacements.find(ref); it != w.replacements.end()) return it->second;
  auto obj = doc::lookup(w.document, ref);
  if (!obj) return std::nullopt;
  try {
    // qpdf's shallowCopy also copies nested direct arrays and dictionaries and stops at
    // references. Editing an annotation written inside a page's array therefore leaves the loaded
    // document as it was.
    if (obj->isDictionary() || obj->isArray()) return obj->shallowCopy();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return obj;
}

std::optional<QPDFObjectHandle> walk_get_dict(SanitizeWalk& w, ObjectRef ref) {
  auto obj = walk_get(w, ref);
  if (!obj || !obj->isDictionary()) return std::nullopt;
  return obj;
}

void walk_store(SanitizeWalk& w, ObjectRef ref, QPDFObjectHandle obj) {
  w.replacements.insert_or_assign(ref, obj);
}

void spend(SanitizeWalk& w) {
  if (w.budget > 0) --w.budget;
}

// Takes key out of holder; a reference under it is deleted too.
void cut(SanitizeWalk& w, QPDFObjectHandle holder, const char* key) {
  auto value = holder.getKey(key);
  holder.removeKey(key);
  if (auto r = ref_of(value)) w.doomed.insert(*r);
}

// Resolves against the loaded document, not the walk's copies, so the result is for judging only.
// Code that edits a referenced dictionary fetches it through walk_get_dict and stores it again.
std::optional<QPDFObjectHandle> judged_dict(SanitizeWalk& w, QPDFObjectHandle value) {
  auto r = doc::resolve(w.document, value);
  if (r && r->isDictionary()) return r;
  return std::nullopt;
}

// The name must be passed with its leading slash, because that is how getName returns it. A
// missing key, another type or a read error all count as no match.
bool has_name(PdfDocument& doc, QPDFObjectHandle dict, const char* key, std::string_view name) {
  try {
    auto v = doc::resolve(doc, dict.getKey(key));
    return v && v->isName() && v->getName() == name;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- action rules ------------------------------------------------------------

std::string action_type(PdfDocument& doc, QPDFObjectHandle dict) {
  try {
    auto s = doc::resolve(doc, dict.getKey("/S"));
    // Drops the slash, so /Launch becomes "Launch", the form that active_type and report_slot
    // compare with. An empty string stands for no usable type.
    if (s && s->isName()) return s->getName().substr(1);
  } catch (const std::exception&) {
  }
  return {};
}

// A URI whose target runs a script or carries the data itself.
bool script_uri(PdfDocument& doc, QPDFObjectHandle dict) {
  std::string bytes;
  try {
    auto uri = doc::resolve(doc, dict.getKey("/URI"));
    if (!uri || !uri->isString()) return false;
    bytes = uri->getStringValue();
  } catch (const std::exception&) {
    return false;
  }
  std::string text;
  // The bytes FE FF at the start mark a UTF-16BE string. Each unit with a zero high byte gives its
  // low byte, so 00 6A becomes j. Other units, and an odd byte at the end, become FF, which cannot
  // match a letter of a scheme.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    std::size_t i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
      text += bytes[i] == 0 ? bytes[i + 1] : '\xFF';
    }
    if (i < bytes.size()) text += '\xFF';
  } else {
    text = std::move(bytes);
  }
  std::size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) <= 0x20) ++at;
  // Leading control characters and spaces are already skipped. Tabs and line breaks inside are
  // dropped too, because URL parsers ignore them: "Java", a line break and "Script:" still gives
  // "javascript:". Sixteen characters are enough, as the longest prefix tested has eleven.
  std::string kept;
  for (; at < text.size() && kept.size() < 16; ++at) {
    char c = text[at];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    kept += c;
  }
  const std::string_view k(kept);
  return k.starts_with("javascript:") || k.starts_with("vbscript:") || k.starts_with("data:");
}

// Decides for both the walk and the scrub whether a dictionary is an action to remove. The
// returned type also picks the counter. Types outside the list, such as GoTo, give no value and
// are kept.
std::optional<std::string> active_type(PdfDocument& doc, QPDFObjectHandle dict) {
  static constexpr std::string_view kActive[] = {
      "JavaScript", "SubmitForm", "ImportData", "Launch",    "GoToR",
      "GoToE",      "Movie",      "Sound",      "Rendition", "RichMediaExecute"};
  std::string type = action_type(doc, dict);
  if (type.empty()) return std::nullopt;
  for (auto t : kActive) {
    if (type == t) return type;
  }
  // An ordinary link stays; a URI action counts as active only when its target has one of the
  // script or data schemes.
  if (type == "URI" && script_uri(doc, dict)) return type;
  return std::nullopt;
}

// The order of the tests decides. Any type under /OpenAction counts as an open action, and Launch
// and form submission keep their own counters elsewhere. A JavaScript action thus adds to
// page_actions on a page, to annotation_actions on a plain annotation and to javascript on a
// widget. The result is a reference so that callers can increment it.
std::uint32_t& report_slot(SanitizeReport& c, std::string_view type, ActionContext ctx) {
  if (ctx == ActionContext::OpenAction) return c.open_actions;
  if (type == "Launch") return c.launch;
  if (type == "SubmitForm" || type == "ImportData") return c.submit;
  if (ctx == ActionContext::Page) return c.page_actions;
  if (ctx == ActionContext::Annotation) return c.annotation_actions;
  if (type == "JavaScript") return c.javascript;
  return c.other;
}

// ---- marking for deletion ------------------------------------------------------

void doom_action(SanitizeWalk& w, QPDFObjectHandle value, unsigned depth) {
  if (depth > kMaxChainDepth || w.doomed.size() > kMaxDoomed) return;
  QPDFObjectHandle dict;
  if (auto r = ref_of(value)) {
    // An object already marked is not entered again, which ends loops in /Next and avoids repeated
    // work on shared actions.
    if (!w.doomed.insert(*r).second) return;
    auto copy = walk_get_dict(w, *r);
    if (!copy) return;
    dict = *copy;
  } else if (value.isDictionary()) {
    dict = value;
  } else {
    return;
  }
  // The script and the following actions go with the action. File entries are followed for Launch
  // only, so a reference under /F of another action type is not marked here.
  std::vector<const char*> keys = {"/JS", "/Next"};
  if (has_name(w.document, dict, "/S", "/Launch")) {
    keys.push_back("/F");
    keys.push_back("/Win");
  }
  for (const char* key : keys) {
    auto v = dict.getKey(key);
    if (v.isIndirect()) {
      doom_action(w, v, depth + 1);
    } else if (v.isArray()) {
      for (auto item : v.getArrayAsVector()) doom_action(w, item, depth + 1);
    }
  }
}

// Marks the embedded streams first, then the /EF dictionary, then the file specification itself. A
// specification or /EF written in place has no object of its own to delete, but the streams it
// names are still marked.
void doom_file_spec(SanitizeWalk& w, QPDFObjectHandle value) {
  if (auto fs = judged_dict(w, value); fs && fs->hasKey("/EF")) {
    auto ef_stored = fs->getKey("/EF");
    if (auto ef = judged_dict(w, ef_stored)) {
      for (const char* key : add_attachments::kEmbeddedFileKeys) {
        if (auto r = ref_of(ef->getKey(key))) w.doomed.insert(*r);
      }
    }
    if (auto r = ref_of(ef_stored)) w.doomed.insert(*r);
  }
  if (auto r = ref_of(value)) w.doomed.insert(*r);
}

// ---- actions ------------------------------------------------------------------

void strip_next_chain(SanitizeWalk& w, QPDFObjectHandle dict, ActionContext ctx, unsigned depth,
                      RefSet& chain);

void strip_action_array(SanitizeWalk& w, QPDFObjectHandle array, ActionContext ctx, unsigned depth,
                        RefSet& chain) {
  // Runs backwards because eraseItem shifts the later items down. Erasing index 1 of three items
  // leaves index 0, the next one visited, where it was.
  for (int i = array.getArrayNItems() - 1; i >= 0; --i) {
    auto item = array.getArrayItem(i);
    auto judged = judged_dict(w, item);
    if (!judged) continue;
    // An active item is taken out alone and its siblings stay. An inactive item stays as well, but
    // its own /Next chain is followed.
    if (auto type = active_type(w.document, *judged)) {
      ++report_slot(w.counts, *type, ctx);
      array.eraseItem(i);
      doom_action(w, item, 0);
    } else if (is_direct_dict(item)) {
      strip_next_chain(w, item, ctx, depth + 1, chain);
    } else if (auto r = ref_of(item); r && chain.insert(*r).second) {
      if (auto copy = walk_get_dict(w, *r)) {
        strip_next_chain(w, *copy, ctx, depth + 1, chain);
        walk_store(w, *r, *copy);
      }
    }
  }
}

// Cuts an action's /Next chain just before its first active member.
void strip_next_chain(SanitizeWalk& w, QPDFObjectHandle dict, ActionContext ctx, unsigned depth,
                      RefSet& chain) {
  if (depth > kMaxChainDepth || w.budget == 0) return;
  // The handle shares its object with dict, so cutting through current changes the caller's copy.
  // For a direct chain A, B, C where only C is active, current has moved to B when C is found: B
  // loses its /Next, and A and B remain.
  QPDFObjectHandle current = dict;
  while (current.hasKey("/Next")) {
    spend(w);
    auto next = current.getKey("/Next");
    // Direct actions are followed in this loop because they live inside the copy already being
    // edited. A referenced action needs a copy of its own to store, so it is handled by recursion
    // below.
    if (is_direct_dict(next)) {
      if (auto type = active_type(w.document, next)) {
        ++report_slot(w.counts, *type, ctx);
        doom_action(w, next, 0);
        cut(w, current, "/Next");
        return;
      }
      if (depth >= kMaxChainDepth || w.budget == 0) return;
      current = next;
      ++depth;
      continue;
    }
    if (auto r = ref_of(next)) {
      if (!chain.insert(*r).second) return;
      auto copy = walk_get(w, *r);
      if (!copy) return;
      if (copy->isDictionary()) {
        if (auto type = active_type(w.document, *copy)) {
          ++report_slot(w.counts, *type, ctx);
          doom_action(w, next, 0);
          cut(w, current, "/Next");
          return;
        }
        strip_next_chain(w, *copy, ctx, depth + 1, chain);
        // Stored after the recursion, so that the cuts made deeper in the chain are included. The
        // recursive call has dealt with the rest of the chain, hence the return that follows.
        walk_store(w, *r, *copy);
      } else if (copy->isArray()) {
        strip_action_array(w, *copy, ctx, depth, chain);
        walk_store(w, *r, *copy);
        // An array left with no items would be an empty /Next, so the entry goes, and the array
        // object with it.
        if (copy->getArrayNItems() == 0) cut(w, current, "/Next");
      }
      return;
    }
    if (is_direct_array(next)) {
      strip_action_array(w, next, ctx, depth, chain);
      if (next.getArrayNItems() == 0) cut(w, current, "/Next");
    }
    return;
  }
}

// Treats one key that may hold an action. An active action is removed with all it leads to, while
// for an inactive one only the chain behind it is cut. A value that is not a dictionary, such as a
// destination array under /OpenAction, is left alone. The holder is changed in place and storing
// it is up to the caller.
void strip_action_entry(SanitizeWalk& w, QPDFObjectHandle holder, const std::string& key,
                        ActionContext ctx) {
  if (!holder.hasKey(key)) return;
  auto value = holder.getKey(key);
  auto judged = judged_dict(w, value);
  if (!judged) return;
  if (auto type = active_type(w.document, *judged)) {
    ++report_slot(w.counts, *type, ctx);
    holder.removeKey(key);
    doom_action(w, value, 0);
    return;
  }
  // Starts with the action's own reference, so a chain that returns to its first action ends
  // there.
  RefSet chain;
  if (auto r = ref_of(value)) {
    chain.insert(*r);
    if (auto copy = walk_get_dict(w, *r)) {
      strip_next_chain(w, *copy, ctx, 0, chain);
      walk_store(w, *r, *copy);
    }
  } else {
    strip_next_chain(w, value, ctx, 0, chain);
  }
}

void strip_aa_dict(SanitizeWalk& w, QPDFObjectHandle aa, ActionContext ctx) {
  const auto keys = aa.getKeys();  // fixed before the first change
  for (const auto& key : keys) strip_action_entry(w, aa, key, ctx);
}

// Each key of /AA is an event with its own action, so all are tried. An /AA left without entries
// is removed from the holder, which the caller must store.
void strip_additional_actions(SanitizeWalk& w, QPDFObjectHandle holder, ActionContext ctx) {
  if (!holder.hasKey("/AA")) return;
  auto aa = holder.getKey("/AA");
  if (is_direct_dict(aa)) {
    strip_aa_dict(w, aa, ctx);
    if (aa.getKeys().empty()) holder.removeKey("/AA");
  } else if (auto r = ref_of(aa)) {
    auto copy = walk_get_dict(w, *r);
    if (!copy) return;
    strip_aa_dict(w, *copy, ctx);
    walk_store(w, *r, *copy);
    if (copy->getKeys().empty()) {
      holder.removeKey("/AA");
      // The empty copy was stored just before, but write_edits skips doomed objects, so only the
      // deletion takes effect.
      w.doomed.insert(*r);
    }
  }
}

// ---- places --------------------------------------------------------------------

ActionContext annotation_context(PdfDocument& doc, QPDFObjectHandle annot) {
  return has_name(doc, annot, "/Subtype", "/Widget") ? ActionContext::Widget
                                                     : ActionContext::Annotation;
}

void strip_annotation_dict(SanitizeWalk& w, QPDFObjectHandle annot) {
  const auto ctx = annotation_context(w.document, annot);
  strip_action_entry(w, annot, "/A", ctx);
  strip_additional_actions(w, annot, ctx);
}

void strip_annotation(SanitizeWalk& w, QPDFObjectHandle item) {
  if (auto r = ref_of(item)) {
    // An annotation listed on several pages, or twice in one array, is treated the first time
    // only. The form pass uses the same set.
    if (!w.visited.insert(*r).second) return;
    auto copy = walk_get_dict(w, *r);
    if (!copy) return;
    strip_annotation_dict(w, *copy);
    walk_store(w, *r, *copy);
  } else if (item.isDictionary()) {
    // The dictionary is part of the caller's array copy, so the change is kept when that array or
    // its page is stored.
    strip_annotation_dict(w, item);
  }
}

// Takes one name tree out of the catalog's /Names (the catalog copy's own
// value, so that an earlier removal is built on).
void remove_name_tree(SanitizeWalk& w, QPDFObjectHandle catalog, const char* tree) {
  auto names = catalog.getKey("/Names");
  if (auto r = ref_of(names)) {
    auto copy = walk_get_dict(w, *r);
    if (!copy) return;
    copy->removeKey(tree);
    walk_store(w, *r, *copy);
    if (copy->getKeys().empty()) {
      catalog.removeKey("/Names");
      w.doomed.insert(*r);
    }
  } else if (names.isDictionary()) {
    names.removeKey(tree);
    if (names.getKeys().empty()) catalog.removeKey("/Names");
  }
}

// The entries and nodes of one tree under the catalog's /Names, as loaded.
std::optional<doc::NameTreeScan> names_tree(SanitizeWalk& w, QPDFObjectHandle catalog,
                                            const char* tree) {
  // get_dict takes the key without its slash, whereas hasKey and getKey need it.
  auto names = doc::get_dict(w.document, catalog, "Names");
  if (!names || !names->hasKey(tree)) return std::nullopt;
  return doc::collect_name_tree(w.document, names->getKey(tree), kTreeDepth, kTreeEntries);
}

void strip_javascript_tree(SanitizeWalk& w, QPDFObjectHandle catalog) {
  auto scan = names_tree(w, catalog, "/JavaScript");
  // An empty tree is left in place and adds nothing to the report.
  if (!scan || scan->entries.empty()) return;
  w.counts.javascript += static_cast<std::uint32_t>(scan->entries.size());
  // The scripts and the tree nodes are marked before the tree's entry is taken out of /Names.
  for (auto [key, value] : scan->entries) doom_action(w, value, 0);
  for (ObjectRef node : scan->nodes) w.doomed.insert(node);
  remove_name_tree(w, catalog, "/JavaScript");
}

// The page copy collects the changes to /AA and to annotations written in place, and is stored
// once at the end. Referenced annotations are stored on their own by strip_annotation, so the
// array keeps naming them.
void strip_page(SanitizeWalk& w, ObjectRef page_ref) {
  auto page = walk_get_dict(w, page_ref);
  if (!page) return;
  strip_additional_actions(w, *page, ActionContext::Page);
  auto annots = page->getKey("/Annots");
  if (auto r = ref_of(annots)) {
    if (auto array = walk_get(w, *r); array && array->isArray()) {
      for (auto item : array->getArrayAsVector()) strip_annotation(w, item);
      walk_store(w, *r, *array);
    }
  } else if (annots.isArray()) {
    for (auto item : annots.getArrayAsVector()) strip_annotation(w, item);
  }
  walk_store(w, page_ref, *page);
}

void strip_outline(SanitizeWalk& w, QPDFObjectHandle catalog) {
  auto outlines = doc::get_dict(w.document, catalog, "Outlines");
  if (!outlines || w.budget == 0) return;
  auto first = outlines->getKey("/First");
  if (!first.isIndirect()) return;
  // An explicit stack keeps a long list of siblings from deepening the call stack. /First is
  // pushed after /Next, so children are taken before the next sibling. The seen set ends loops,
  // and once the budget is spent the remaining entries are only popped.
  std::vector<ObjectRef> stack{ObjectRef::of(first)};
  RefSet seen;
  while (!stack.empty()) {
    const ObjectRef ref = stack.back();
    stack.pop_back();
    if (w.budget == 0) continue;
    if (!seen.insert(ref).second) continue;
    spend(w);
    auto item = walk_get_dict(w, ref);
    if (!item) continue;
    if (auto r = ref_of(item->getKey("/Next"))) stack.push_back(*r);
    if (auto r = ref_of(item->getKey("/First"))) stack.push_back(*r);
    if (item->hasKey("/A")) {
      strip_action_entry(w, *item, "/A", ActionContext::Document);
      walk_store(w, ref, *item);
    }
  }
}

void strip_field(SanitizeWalk& w, QPDFObjectHandle value, unsigned depth, RefSet& fields);

// Handles both /Fields and /Kids, written in place or referenced. The fields set holds array
// references as well as field references, so a field tree that loops back through either one
// stops.
void strip_field_kids(SanitizeWalk& w, QPDFObjectHandle value, unsigned depth, RefSet& fields) {
  if (depth > kMaxChainDepth || w.budget == 0) return;
  if (is_direct_array(value)) {
    for (auto item : value.getArrayAsVector()) strip_field(w, item, depth, fields);
  } else if (auto r = ref_of(value)) {
    if (!fields.insert(*r).second) return;
    auto copy = walk_get(w, *r);
    if (!copy || !copy->isArray()) return;
    for (auto item : copy->getArrayAsVector()) strip_field(w, item, depth, fields);
    walk_store(w, *r, *copy);
  }
}

void strip_field(SanitizeWalk& w, QPDFObjectHandle value, unsigned depth, RefSet& fields) {
  if (is_direct_dict(value)) {
    spend(w);
    strip_action_entry(w, value, "/A", ActionContext::Widget);
    strip_additional_actions(w, value, ActionContext::Widget);
    if (value.hasKey("/Kids")) strip_field_kids(w, value.getKey("/Kids"), depth + 1, fields);
  } else if (auto r = ref_of(value)) {
    if (!fields.insert(*r).second) return;
    spend(w);
    // This may be the copy already edited by the page pass, so the changes from both passes add
    // up.
    auto node = walk_get_dict(w, *r);
    if (!node) return;
    // A widget already treated on its page is not judged twice.
    if (w.visited.insert(*r).second) {
      strip_action_entry(w, *node, "/A", ActionContext::Widget);
      strip_additional_actions(w, *node, ActionContext::Widget);
    }
    // Kids are followed even when the field itself was judged on its page, because a field can be
    // its own widget and still have others below it.
    if (node->hasKey("/Kids")) strip_field_kids(w, node->getKey("/Kids"), depth + 1, fields);
    walk_store(w, *r, *node);
  }
}

// /XFA is either one stream or an array of names and streams. Both count as one finding. Only the
// items held by reference are marked, which passes over the packet names.
void strip_xfa(SanitizeWalk& w, QPDFObjectHandle form) {
  if (!form.hasKey("/XFA")) return;
  ++w.counts.xfa;
  auto value = form.getKey("/XFA");
  if (auto packets = doc::resolve(w.document, value); packets && packets->isArray()) {
    for (auto item : packets->getArrayAsVector()) {
      if (auto r = ref_of(item)) w.doomed.insert(*r);
    }
  }
  if (auto r = ref_of(value)) w.doomed.insert(*r);
  form.removeKey("/XFA");
}

void strip_form(SanitizeWalk& w, QPDFObjectHandle form) {
  strip_xfa(w, form);
  if (form.hasKey("/Fields")) {
    RefSet fields;
    strip_field_kids(w, form.getKey("/Fields"), 0, fields);
  }
}

// Removes each file attachment annotation together with its file. The loop runs backwards for the
// same reason as in strip_action_array, and the file specification is marked before the annotation
// that names it.
void strip_file_attachments(SanitizeWalk& w, QPDFObjectHandle array) {
  for (int i = array.getArrayNItems() - 1; i >= 0; --i) {
    auto item = array.getArrayItem(i);
    auto annot = judged_dict(w, item);
    if (!annot || !has_name(w.document, *annot, "/Subtype", "/FileAttachment")) continue;
    ++w.counts.embedded_files;
    array.eraseItem(i);
    if (annot->hasKey("/FS")) doom_file_spec(w, annot->getKey("/FS"));
    if (auto r = ref_of(item)) w.doomed.insert(*r);
  }
}

// Removes files from three kinds of place: the /EmbeddedFiles name tree, file attachment
// annotations and the /AF entries of pages and catalog. The first two are counted, /AF is not.
// Page copies come from walk_get_dict, so the action edits made by strip_page are kept.
void strip_attachments(SanitizeWalk& w, QPDFObjectHandle catalog, const PageMap& pages) {
  if (auto scan = names_tree(w, catalog, "/EmbeddedFiles")) {
    w.counts.embedded_files += static_cast<std::uint32_t>(scan->entries.size());
    for (auto [key, value] : scan->entries) doom_file_spec(w, value);
    for (ObjectRef node : scan->nodes) w.doomed.insert(node);
    remove_name_tree(w, catalog, "/EmbeddedFiles");
  }
  for (ObjectRef page_ref : pages) {
    auto page = walk_get_dict(w, page_ref);
    if (!page) continue;
    auto annots = page->getKey("/Annots");
    if (auto r = ref_of(annots)) {
      if (auto array = walk_get(w, *r); array && array->isArray()) {
        strip_file_attachments(w, *array);
        walk_store(w, *r, *array);
        // An array with no annotations left is deleted along with the page's entry; one that was
        // empty from the start goes too.
        if (array->getArrayNItems() == 0) {
          w.doomed.insert(*r);
          page->removeKey("/Annots");
        }
      }
    } else if (annots.isArray()) {
      strip_file_attachments(w, annots);
      if (annots.getArrayNItems() == 0) page->removeKey("/Annots");
    }
    page->removeKey("/AF");
    walk_store(w, page_ref, *page);
  }
  catalog.removeKey("/AF");
}

// Visits the places in a fixed order on the catalog copy, which the caller stores. Pages come
// before the form, so a widget's actions are judged on its page first. Attachments come last,
// after the actions on those annotations were counted.
void walk_catalog(SanitizeWalk& w, QPDFObjectHandle catalog) {
  strip_action_entry(w, catalog, "/OpenAction", ActionContext::OpenAction);
  strip_additional_actions(w, catalog, ActionContext::Document);
  strip_javascript_tree(w, catalog);
  const auto pages = doc::page_map(w.document);
  for (ObjectRef page : pages) strip_page(w, page);
  strip_outline(w, catalog);
  auto form = catalog.getKey("/AcroForm");
  if (is_direct_dict(form)) {
    strip_form(w, form);
  } else if (auto r = ref_of(form)) {
    if (auto copy = walk_get_dict(w, *r)) {
      strip_form(w, *copy);
      walk_store(w, *r, *copy);
    }
  }
  if (w.strip_attachments) strip_attachments(w, catalog, pages);
}

// ---- references ------------------------------------------------------------------

bool is_action_key(const std::string& key) {
  // In a structure element /A holds attributes, not an action, which is why the scrub has a
  // separate mode for those elements. /Next also links outline items, so their references are
  // treated like action references here.
  return key == "/A" || key == "/Next" || key == "/OpenAction";
}

template <class Visit>
void each_child(QPDFObjectHandle obj, Visit&& visit) {
  // A stream is passed on as its dictionary under an empty key. Values held by reference are
  // handed over unresolved, and each visitor decides what to do with them.
  if (obj.isStream()) {
    visit(std::string(), obj.getDict());
  } else if (obj.isDictionary()) {
    for (auto [key, value] : obj.getDictAsMap()) visit(key, value);
  } else if (obj.isArray()) {
    for (auto item : obj.getArrayAsVector()) visit(std::string(), item);
  }
}

void collect_refs(QPDFObjectHandle obj, RefSet& out, unsigned depth) {
  // At depth 0 the object is the one being scanned, so its own reference is not recorded.
  // References found inside it are recorded and not followed.
  if (obj.isIndirect() && depth > 0) {
    out.insert(ObjectRef::of(obj));
    return;
  }
  if (depth > kMaxScanDepth) return;
  each_child(obj, [&](const std::string&, QPDFObjectHandle child) {
    if (child.isIndirect()) {
      out.insert(ObjectRef::of(child));
    } else {
      collect_refs(child, out, depth + 1);
    }
  });
}

void add_refs(QPDFObjectHandle value, RefSet& out) {
  if (auto r = ref_of(value)) {
    out.insert(*r);
  } else if (value.isArray()) {
    for (auto item : value.getArrayAsVector()) {
      if (auto ri = ref_of(item)) out.insert(*ri);
    }
  }
}

// Sorts references by how they are used. "/AA 7 0 R" puts object 7 into aa, while "/AA << /O 8 0 R
// >>" puts object 8 into actions. The scrub later picks its mode from these two sets.
void collect_action_refs(QPDFObjectHandle obj, RefSet& actions, RefSet& aa, unsigned depth) {
  if (depth > kMaxScanDepth) return;
  QPDFObjectHandle dict = obj.isStream() ? obj.getDict() : obj;
  if (dict.isDictionary()) {
    for (auto [key, value] : dict.getDictAsMap()) {
      if (is_action_key(key)) add_refs(value, actions);
      if (key == "/AA") {
        if (auto r = ref_of(value)) {
          aa.insert(*r);
        } else if (value.isDictionary()) {
          for (auto [k, v] : value.getDictAsMap()) add_refs(v, actions);
        }
      }
    }
  }
  each_child(obj, [&](const std::string&, QPDFObjectHandle child) {
    if (!child.isIndirect()) collect_action_refs(child, actions, aa, depth + 1);
  });
}

// Every object the table holds (null ones are absent), in ascending order.
std::vector<QPDFObjectHandle> held_objects(PdfDocument& doc) {
  std::vector<QPDFObjectHandle> out;
  // An object that throws is left out and the others are kept. If the listing itself fails, the
  // result holds what was gathered so far, which may be nothing; scrub_document takes an empty
  // list as its own case.
  try {
    for (auto& obj : doc.pdf().getAllObjects()) {
      try {
        if (!obj.isNull()) out.push_back(obj);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  return out;
}

// Objects the cross-reference data lists as in use that failed to load and
// that something references other than as an action.
std::uint32_t count_unreadable(PdfDocument& doc) {
  QPDF& pdf = doc.pdf();
  std::set<std::uint32_t> unloaded;
  try {
    for (const auto& [og, entry] : pdf.getXRefTable()) {
      // Type 1 is an object at a file offset and type 2 one inside an object stream. Free entries
      // and object 0 are passed over.
      if (og.getObj() == 0 || (entry.getType() != 1 && entry.getType() != 2)) continue;
      // A parse failure leaves null with a warning; a stored null has none.
      const auto before = pdf.numWarnings();
      bool null = false;
      try {
        null = pdf.getObject(og).isNull();
      } catch (const std::exception&) {
        null = true;
      }
      if (null && pdf.numWarnings() != before)
        unloaded.insert(static_cast<std::uint32_t>(og.getObj()));
    }
  } catch (const std::exception&) {
    return 0;
  }
  if (unloaded.empty()) return 0;
  RefSet refs;
  RefSet actions;
  RefSet aa;
  // Errors are caught for each object, so references gathered before one stay in the sets.
  auto collect = [&](QPDFObjectHandle obj) {
    try {
      collect_refs(obj, refs, 0);
      collect_action_refs(obj, actions, aa, 0);
    } catch (const std::exception&) {
    }
  };
  collect(pdf.getTrailer());
  for (auto& obj : held_objects(doc)) collect(obj);
  std::set<std::uint32_t> action_numbers;
  for (ObjectRef r : actions) action_numbers.insert(r.number);
  std::set<std::uint32_t> counted;
  for (ObjectRef r : refs) {
    // Compared by number only, without the generation, and counted once however many places refer
    // to it. Objects used as actions are left to the scrub, which counts the dangling action
    // references it removes.
    if (unloaded.contains(r.number) && !action_numbers.contains(r.number)) counted.insert(r.number);
  }
  return static_cast<std::uint32_t>(counted.size());
}

// ---- the closing scrub ----------------------------------------------------------------

enum class Mode { Normal, Structure, AaDict };

// Finds and removes what the walk left behind, one stored object at a time. In Normal mode a
// dictionary may be an action. In Structure mode /S names an element type and is not judged. In
// AaDict mode every key is expected to hold an action. has_active_content tests without changing
// anything and scrub works on a copy, so their rules must be kept in step.
struct Scrubber {
  PdfDocument& doc;
  // Set when no object could be listed; each reference then counts as dangling.
  bool holds_nothing = false;

  bool dangling(QPDFObjectHandle v) const {
    if (!v.isIndirect()) return false;
    return holds_nothing || !doc::lookup(doc, ObjectRef::of(v));
  }
  bool dangling_or_holds(QPDFObjectHandle v) const {
    if (dangling(v)) return true;
    if (!is_direct_array(v)) return false;
    for (auto item : v.getArrayAsVector()) {
      if (dangling(item)) return true;
    }
    return false;
  }
  static bool dangling_key(Mode mode, const std::string& key) {
    return mode == Mode::AaDict || (mode == Mode::Normal && is_action_key(key));
  }
  // Only /K leads from one structure element to the next. Any other key returns to Normal, so an
  // action placed elsewhere inside an element is still found.
  static Mode child_mode(Mode mode, const std::string& key) {
    return mode == Mode::Structure && key == "/K" ? Mode::Structure : Mode::Normal;
  }

  Result<bool> has_active_content(QPDFObjectHandle v, Mode mode, unsigned depth) {
    if (depth > kMaxScanDepth) return fail(CoreError::limit_exceeded(kTooDeep));
    // References inside the object are not followed, because the target gets its own turn in
    // scrub_document. Depth 0 is exempt, as the object itself is held by reference.
    if (v.isIndirect() && depth > 0) return false;
    if (v.isStream()) return dict_rule(v.getDict(), Mode::Normal, depth + 1);
    if (v.isArray()) {
      for (auto item : v.getArrayAsVector()) {
        auto r = has_active_content(item, mode, depth + 1);
        // Stops at the first error or the first hit; only a plain false goes on to the next item.
        if (!r || *r) return r;
      }
      return false;
    }
    if (v.isDictionary()) return dict_rule(v, mode, depth);
    return false;
  }

  Result<bool> dict_rule(QPDFObjectHandle dict, Mode mode, unsigned depth) {
    if (depth > kMaxScanDepth) return fail(CoreError::limit_exceeded(kTooDeep));
    if (mode != Mode::Structure && active_type(doc, dict)) return true;
    for (auto [key, value] : dict.getDictAsMap()) {
      if (dangling_key(mode, key) && dangling_or_holds(value)) return true;
      Result<bool> r = false;
      if (key == "/AA" && mode == Mode::Normal && is_direct_dict(value)) {
        r = dict_rule(value, Mode::AaDict, depth + 1);
      } else {
        r = has_active_content(value, child_mode(mode, key), depth + 1);
      }
      if (!r || *r) return r;
    }
    return false;
  }

  // Empties active actions and removes dangling action references in a
  // copy; counts what it takes out.
  Status scrub(QPDFObjectHandle v, Mode mode, unsigned depth, SanitizeReport& c) {
    if (depth > kMaxScanDepth) return fail(CoreError::limit_exceeded(kTooDeep));
    if (v.isIndirect() && depth > 0) return {};
    if (v.isArray()) {
      for (int i = 0; i < v.getArrayNItems(); ++i) {
        if (auto ok = scrub(v.getArrayItem(i), mode, depth + 1, c); !ok) return ok;
      }
      return {};
    }
    if (v.isDictionary()) {
      if (mode != Mode::Structure) {
        // The place of the action is unknown here, so only counters based on its type are used,
        // not those for pages or annotations.
        if (auto type = active_type(doc, v)) {
          if (*type == "SubmitForm" || *type == "ImportData") {
            ++c.submit;
          } else if (*type == "JavaScript") {
            ++c.javascript;
          } else if (*type == "Launch") {
            ++c.launch;
          } else {
            ++c.other;
          }
          // The dictionary is emptied instead of deleted, so whatever still refers to it finds an
          // object. getKeys returns its own set, so removing keys does not disturb the loop.
          for (const auto& key : v.getKeys()) v.removeKey(key);
          return {};
        }
      }
      return scrub_entries(v, mode, depth, c);
    }
    return {};
  }

  // Works in three steps. It notes keys whose reference is dangling and erases dangling items from
  // action arrays, then scrubs the entries that stay, and finally removes the noted keys. Each
  // removed reference adds one to other.
  Status scrub_entries(QPDFObjectHandle dict, Mode mode, unsigned depth, SanitizeReport& c) {
    if (depth > kMaxScanDepth) return fail(CoreError::limit_exceeded(kTooDeep));
    std::vector<std::string> gone;
    for (auto [key, value] : dict.getDictAsMap()) {
      if (!dangling_key(mode, key)) continue;
      if (dangling(value)) {
        gone.push_back(key);
      } else if (is_direct_array(value)) {
        for (int i = value.getArrayNItems() - 1; i >= 0; --i) {
          if (dangling(value.getArrayItem(i))) {
            value.eraseItem(i);
            ++c.other;
          }
        }
      }
    }
    for (auto [key, value] : dict.getDictAsMap()) {
      if (std::find(gone.begin(), gone.end(), key) != gone.end()) continue;
      Status ok;
      if (key == "/AA" && mode == Mode::Normal && is_direct_dict(value)) {
        // The /AA dictionary is not judged as an action itself; only its entries are. They return
        // to Normal mode one level down, where an active action is emptied.
        ok = scrub_entries(value, Mode::AaDict, depth + 1, c);
      } else {
        ok = scrub(value, child_mode(mode, key), depth + 1, c);
      }
      if (!ok) return ok;
    }
    for (const auto& key : gone) {
      dict.removeKey(key);
      ++c.other;
    }
    return {};
  }
};

// Structure elements reached from the structure tree's /K, as references.
RefSet structure_elements(PdfDocument& doc) {
  RefSet out;
  auto root = doc::resolve(doc, doc.trailer().getKey("/Root"));
  if (!root || !root->isDictionary()) return out;
  auto tree = doc::get_dict(doc, *root, "StructTreeRoot");
  if (!tree || !tree->hasKey("/K")) return out;
  std::vector<QPDFObjectHandle> stack{tree->getKey("/K")};
  while (!stack.empty()) {
    QPDFObjectHandle v = stack.back();
    stack.pop_back();
    try {
      if (v.isIndirect()) {
        // Beyond this limit no further elements are collected, and those left out are scrubbed in
        // Normal mode.
        if (out.size() > kMaxStructureRefs - 1) continue;
        if (!out.insert(ObjectRef::of(v)).second) continue;
        auto target = doc::lookup(doc, ObjectRef::of(v));
        if (target && target->isDictionary() && target->hasKey("/K")) {
          stack.push_back(target->getKey("/K"));
        }
      } else if (v.isArray()) {
        // /K can hold one element, an array of them or plain content numbers. Numbers match none
        // of the branches and are dropped.
        for (auto item : v.getArrayAsVector()) stack.push_back(item);
      } else if (v.isDictionary() && v.hasKey("/K")) {
        stack.push_back(v.getKey("/K"));
      }
    } catch (const std::exception&) {
    }
  }
  return out;
}

// Runs after the walk's edits are written and adds its own findings to the same counters. An error
// here fails the whole call, so a document nested too deeply to check is not returned.
Status scrub_document(PdfDocument& doc, SanitizeReport& c) {
  const auto objects = held_objects(doc);
  Scrubber s{doc, objects.empty()};
  RefSet actions;
  RefSet aa;
  try {
    collect_action_refs(doc.trailer(), actions, aa, 0);
    for (auto obj : objects) collect_action_refs(obj, actions, aa, 0);
  } catch (const std::exception&) {
  }
  RefSet structure = structure_elements(doc);
  // An object used both as a structure element and as an action must be judged as an action, so it
  // loses its exemption.
  for (ObjectRef r : actions) structure.erase(r);
  for (ObjectRef r : aa) structure.erase(r);

  // Scrubbed copies are gathered first and written after every object has been checked. The
  // dangling tests therefore see the same document for all objects, and an error on a late one
  // leaves the earlier ones unwritten.
  std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> kept;  // object, scrubbed copy
  try {
    for (auto obj : objects) {
      const ObjectRef ref = ObjectRef::of(obj);
      const Mode mode = aa.contains(ref)          ? Mode::AaDict
                        : structure.contains(ref) ? Mode::Structure
                                                  : Mode::Normal;
      auto found = s.has_active_content(obj, mode, 0);
      if (!found) return fail(found.error());
      if (!*found) continue;
      if (obj.isStream()) {
        auto dict = obj.getDict().shallowCopy();
        // scrub_entries leaves the stream dictionary's own keys in place. scrub would empty it if
        // its /S named an active type, taking away keys such as /Filter that are needed to read
        // the data.
        if (auto ok = s.scrub_entries(dict, Mode::Normal, 1, c); !ok) return ok;
        kept.emplace_back(obj, dict);
      } else {
        auto copy = obj.shallowCopy();
        if (auto ok = s.scrub(copy, mode, 0, c); !ok) return ok;
        kept.emplace_back(obj, copy);
      }
    }
    // The trailer is scrubbed too: it can hold the catalog itself.
    auto trailer = doc.trailer();
    auto found = s.has_active_content(trailer, Mode::Normal, 0);
    if (!found) return fail(found.error());
    std::optional<QPDFObjectHandle> trailer_copy;
    if (*found) {
      trailer_copy = trailer.shallowCopy();
      if (auto ok = s.scrub(*trailer_copy, Mode::Normal, 0, c); !ok) return ok;
    }
    if (kept.empty() && !trailer_copy) return {};
    for (auto& [obj, copy] : kept) {
      // Replacing only the dictionary keeps the stream's data untouched.
      if (obj.isStream()) {
        obj.replaceDict(copy);
      } else {
        doc.pdf().replaceObject(obj.getObjGen(), copy);
      }
    }
    if (trailer_copy) {
      // The trailer has no object number to replace, so it is edited in place: keys the scrub
      // removed are dropped first, then the remaining values are set.
      for (const auto& key : trailer.getKeys()) {
        if (!trailer_copy->hasKey(key)) trailer.removeKey(key);
      }
      for (auto [key, value] : trailer_copy->getDictAsMap()) trailer.replaceKey(key, value);
    }
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  doc::prune_unreachable(doc);
  return {};
}

// A catalog held in the trailer goes back there before the prune, so that
// what it no longer names is dropped.
void write_edits(SanitizeWalk& w, const std::optional<QPDFObjectHandle>& direct_catalog) {
  QPDF& pdf = w.document.pdf();
  for (const auto& [ref, obj] : w.replacements) {
    // An edited copy of a doomed object must not be written.
    if (w.doomed.contains(ref)) continue;
    // An object that cannot be replaced is skipped and the others are still written; the scrub
    // examines it afterwards.
    try {
      pdf.replaceObject(ref.objgen(), obj);
    } catch (const std::exception&) {
    }
  }
  for (ObjectRef ref : w.doomed) doc::remove_object(w.document, ref);
  if (direct_catalog) {
    try {
      w.document.trailer().replaceKey("/Root", *direct_catalog);
    } catch (const std::exception&) {
    }
  }
  doc::prune_unreachable(w.document);
}

}  // namespace

// Gives callers outside this file the rule the walk uses, with a read error reported as no active
// type.
std::optional<std::string> active_action_type(PdfDocument& doc, QPDFObjectHandle dict) {
  try {
    return active_type(doc, dict);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Result<StrippedDocument> strip_active_content(std::span<const std::uint8_t> pdf,
                                              bool keep_attachments) {
  auto loaded = doc::load_document(pdf);
  if (!loaded) return fail(loaded.error());
  PdfDocument& doc = *loaded;
  if (doc::is_protected(doc)) {
    return fail(CoreError::encrypted(std::string(kEncryptedInputMessage)));
  }
  // Counted before the walk and the deletions, while references are still as loaded. qpdf keeps an
  // object once it has been read, so a load warning can only be noticed on the first read.
  const std::uint32_t unreadable = count_unreadable(doc);

  SanitizeWalk w{doc, !keep_attachments};
  std::optional<QPDFObjectHandle> direct_catalog;
  // If the walk throws halfway, edits already stored and objects already marked are still written.
  // A referenced catalog's own copy is then not stored, while a direct one is written back as far
  // as it was edited.
  try {
    auto root = doc.trailer().getKey("/Root");
    if (auto r = ref_of(root)) {
      if (auto catalog = walk_get_dict(w, *r)) {
        walk_catalog(w, *catalog);
        walk_store(w, *r, *catalog);
      }
    } else if (root.isDictionary()) {
      // qpdf reads and writes a catalog held in the trailer itself.
      direct_catalog = root.shallowCopy();
      walk_catalog(w, *direct_catalog);
    }
  } catch (const std::exception&) {
    // What the walk could not read is left to the scrub.
  }
  w.counts.other += unreadable;
  write_edits(w, direct_catalog);
  SanitizeReport report = w.counts;
  if (auto ok = scrub_document(doc, report); !ok) return fail(ok.error());
  // Summed only now because the scrub may have raised the counters. Embedded files are part of
  // total but not of total_active.
  report.total_active = report.javascript + report.open_actions + report.page_actions +
                        report.annotation_actions + report.launch + report.submit + report.xfa +
                        report.other;
  report.total = report.total_active + report.embedded_files;
  // doc and w refer to the loaded document, so neither may be used after this move.
  return StrippedDocument{std::move(*loaded), report};
}

Result<SanitizeResult> sanitize(std::span<const std::uint8_t> pdf, const SanitizeOptions& options) {
  auto stripped = strip_active_content(pdf, options.keep_attachments);
  if (!stripped) return fail(stripped.error());
  SanitizeResult out;
  out.report = stripped->report;
  // With nothing counted, the input bytes are returned exactly as given and changed keeps its
  // default, instead of saving the document anew.
  if (out.report.total == 0) {
    out.bytes.assign(pdf.begin(), pdf.end());
    return out;
  }
  auto saved = doc::save_document(stripped->document);
  if (!saved) {
    // Callers see one kind of error for a failed save: a write error passes through, and any other
    // is wrapped as one with its message kept.
    if (saved.error().kind == CoreErrorKind::Write) return fail(saved.error());
    return fail(CoreError::write(saved.error().message));
  }
  out.bytes = std::move(*saved);
  out.changed = true;
  return out;
}

// Performs the full removal on its own loaded document and discards it, so the report matches what
// sanitize counts when attachments are removed too.
Result<SanitizeReport> inspect(std::span<const std::uint8_t> pdf) {
  auto stripped = strip_active_content(pdf, false);
  if (!stripped) return fail(stripped.error());
  return stripped->report;
}

}  // namespace zv::sanitize
