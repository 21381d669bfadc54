/*
 * Draws the appearances of form widgets and other annotations into the pages that list them, then
 * takes the originals out, leaving plain page content. A call loads the document, runs a form pass
 * and an annotation pass over one Flattener (either can be switched off), prunes what became
 * unreachable and saves. The two passes share the counter for drawing names, the tally of pages
 * per /Annots array and the report. The free functions read the form, its field tree, appearances
 * and boxes, and the scan uses some of them to count what there is without changing the document.
 */
#include "zvcore/tools/flatten.h"

#include <charconv>
#include <cmath>
#include <map>
#include <utility>

#include "zvcore/form_xobject.h"
#include "zvcore/internal/flatten.h"

namespace zv::flatten {
namespace {

// Top-level fields are at depth 0, so depths 0 to 32 are read and anything below is ignored. The
// deepest value passed on is 33, well inside the eight bits.
constexpr std::uint8_t kMaxFieldDepth = 32;
// Hidden (2) or NoView (32): the annotation does not show on screen.
constexpr long long kHiddenFlags = 0x22;
// Both written by NameMaker::next and recognised by flat_name_number. With another prefix, names
// left by earlier flattenings would no longer be noticed.
constexpr std::string_view kNamePrefix = "QuilletFlat";

std::string describe(ObjectRef r) {
  return "el objeto " + std::to_string(r.number) + " " + std::to_string(r.generation);
}

// The name value stored (or referred to) under key, without its slash.
std::optional<std::string> name_entry(PdfDocument& doc, QPDFObjectHandle dict,
                                      std::string_view key) {
  auto value = doc::resolve(doc, dict.getKey(std::string("/") + std::string(key)));
  if (!value || !value->isName()) return std::nullopt;
  return value->getName().substr(1);
}

// Either bit is enough: flags of 36 (32 + 4) masked with 0x22 leave 32, so the annotation is
// hidden, while 4 alone leaves 0. A missing or non-integer /F counts as visible.
bool is_hidden(PdfDocument& doc, QPDFObjectHandle annot) {
  auto flags = doc::resolve(doc, annot.getKey("/F"));
  return flags && flags->isInteger() && (flags->getIntValue() & kHiddenFlags) != 0;
}

// The number n of a key /QuilletFlat<n> written as this program writes it;
// none for every other key.
std::optional<std::uint64_t> flat_name_number(std::string_view key) {
  if (!key.starts_with('/')) return std::nullopt;
  key.remove_prefix(1);
  if (!key.starts_with(kNamePrefix)) return std::nullopt;
  key.remove_prefix(kNamePrefix.size());
  // Eighteen digits fit in 64 bits with room for the + 1 the caller adds. A leading zero is
  // refused because std::to_string never writes one: "0" passes, "07" does not.
  if (key.empty() || key.size() > 18 || (key.size() > 1 && key.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
  // from_chars stops at the first character that is not a digit, so "12a" parses as 12 and is told
  // apart by where the parse ended.
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return n;
}

// The XObject names of each flattening call: "QuilletFlat" and a counter
// that starts at 0 and goes up by one per name, skipping on a page past the
// numbers an earlier flattening left in its resources, so that content
// drawn then keeps drawing what it drew.
class NameMaker {
 public:
  explicit NameMaker(PdfDocument& doc) : doc_(doc) {}

  // With the counter at 0 and a page already holding numbers 0 and 4, the page's first free number
  // is 5: the name ends in 5 and the counter moves to 6. A clean page drawn next gets max(6, 0) =
  // 6.
  std::string next(ObjectRef page) {
    auto [it, fresh] = first_free_.try_emplace(page, 0);
    // One read per page is enough: names this call adds later are numbered below counter_, which
    // the maximum already respects.
    if (fresh) it->second = first_free_number(page);
    const std::uint64_t n = std::max(counter_, it->second);
    counter_ = n + 1;
    return std::string(kNamePrefix) + std::to_string(n);
  }

 private:
  // One past the highest number in use among the page's XObject names
  // (its own resources or the ones it inherits), read once per page.
  std::uint64_t first_free_number(ObjectRef page) {
    std::uint64_t free = 0;
    try {
      auto res = doc::inherited_attribute(doc_, page, "Resources");
      if (!res) return 0;
      auto resolved = doc::resolve(doc_, *res);
      if (!resolved || !resolved->isDictionary()) return 0;
      auto xobjects = doc::get_dict(doc_, *resolved, "XObject");
      if (!xobjects) return 0;
      for (const auto& key : xobjects->getKeys()) {
        // The highest number decides, not the first gap: 0 and 4 give 5, and 1 to 3 stay unused.
        if (auto n = flat_name_number(key)) free = std::max(free, *n + 1);
      }
    } catch (const std::exception&) {
      // Unreadable resources hold no names that could be overwritten.
    }
    return free;
  }

  PdfDocument& doc_;
  // Shared by all pages, so no two names from one NameMaker are equal, even on different pages.
  std::uint64_t counter_ = 0;
  std::map<ObjectRef, std::uint64_t> first_free_;
};

// One call of flatten over a loaded document.
class Flattener {
 public:
  Flattener(PdfDocument& doc, std::vector<ObjectRef> pages)
      : doc_(doc), pages_(std::move(pages)), names_(doc) {
    // Walks the member, not the parameter, which has been moved from by now. Pages whose /Annots
    // is not an object of its own add nothing to the tally.
    for (ObjectRef page : pages_) {
      if (auto ref = doc::page_annots_ref(doc_, page)) ++annots_users_[*ref];
    }
  }

  Status forms_pass();
  Status annotation_pass();
  // Moves the report out, so it is taken once, after the last pass. The saved bytes are not in it
  // yet; flatten adds them.
  FlattenReport take_report() { return std::move(report_); }

 private:
  // What will happen to one widget, settled before its field is drawn.
  struct WidgetPlan {
    ObjectRef widget;
    // Points into the widget_pages map of forms_pass, which must outlive the plan and is not
    // changed once plans exist.
    const std::vector<ObjectRef>* pages = nullptr;
    // The appearance to draw and where; none when nothing is drawn.
    std::optional<ObjectRef> appearance;
    // Left, bottom, width and height, as annotation_box gives them, not two corners.
    std::array<float, 4> rect{};
  };

  // Takes a new name per drawing, so an appearance shown on two pages gets two names. A failed
  // drawing still uses up its number.
  Status draw(ObjectRef page, ObjectRef appearance, const std::array<float, 4>& rect) {
    const std::string name = names_.next(page);
    return form_xobject::appearance_to_xobject(doc_, page, appearance, name, rect);
  }

  // Takes the annotations out of the page's /Annots, keeping the other
  // pages that share its array as they are.
  Status strip_page(ObjectRef page, const std::set<ObjectRef>& remove) {
    // Read before the removal, to be compared with what the page refers to afterwards.
    const auto ref = doc::page_annots_ref(doc_, page);
    const bool shared = ref && annots_users_[*ref] > 1;
    if (auto st = remove_page_annots(doc_, page, remove, shared); !st) return st;
    // The page no longer uses the shared array. With two users, the first page gets its own list
    // and the count drops from 2 to 1; the second page then counts as sole user and may edit the
    // array in place.
    if (ref && doc::page_annots_ref(doc_, page) != ref) --annots_users_[*ref];
    return {};
  }

  // Detaching is collected per array and done once at the end of the pass:
  // a form of n top-level fields would otherwise copy its /Fields n times.
  struct Detachment {
    // The live dictionary in the document, not the shallow copy find_acroform returns, or the edit
    // would be lost.
    QPDFObjectHandle dict;
    std::set<ObjectRef> fields;
  };
  // By the object holding the array and the array's key.
  using Detachments = std::map<std::pair<ObjectRef, std::string>, Detachment>;
  Status detach(const AcroFormLocation& form, const FlattenField& field, Detachments& out);

  PdfDocument& doc_;
  std::vector<ObjectRef> pages_;
  NameMaker names_;
  // How many pages list each /Annots array object.
  std::map<ObjectRef, int> annots_users_;
  FlattenReport report_;
};

// Maps widgets to pages, then takes the fields one by one: plan, draw, note what to remove. A
// field is planned whole before drawing starts, so a widget with no page, appearance or box leaves
// its field untouched and interactive. The arrays of fields and annotations are edited only after
// the last field.
Status Flattener::forms_pass() {
  auto form = find_acroform(doc_);
  if (!form) return {};
  const auto fields = terminal_fields(doc_, form->dict);
  if (fields.empty()) return {};

  // Every page that lists a widget draws it; a widget no page lists cannot
  // be flattened.
  std::map<ObjectRef, std::vector<ObjectRef>> widget_pages;
  for (ObjectRef page : pages_) {
    for (ObjectRef ref : doc::array_refs(doc::page_annots(doc_, page))) {
      auto& listed = widget_pages[ref];
      // The references of one page are handled in a row, so comparing with the last entry is
      // enough to drop a widget the page lists twice.
      if (listed.empty() || listed.back() != page) listed.push_back(page);
    }
  }

  // Gathered per page so that a page with many fields has its /Annots rewritten once.
  std::map<ObjectRef, std::set<ObjectRef>> removals;  // page -> widgets
  std::set<ObjectRef> done;                           // widgets flattened with an earlier field
  Detachments detachments;
  for (const auto& field : fields) {
    std::vector<WidgetPlan> plans;
    bool usable = true;
    for (ObjectRef widget : field.widgets) {
      auto dict = doc::lookup(doc_, widget);
      auto listed = widget_pages.find(widget);
      if (!dict || !dict->isDictionary() || listed == widget_pages.end()) {
        usable = false;
        break;
      }
      // The plan starts without an appearance. Left that way it still gets the widget removed,
      // just not drawn.
      WidgetPlan plan{widget, &listed->second, std::nullopt, {}};
      // A hidden widget would turn a value nobody sees into page content:
      // it goes without a drawing.
      if (!done.contains(widget) && !is_hidden(doc_, *dict)) {
        // A widget that hangs from two fields is drawn for the first one flattened. The field's
        // value is passed along because it takes precedence over the widget's own /AS.
        const auto ap = normal_appearance(doc_, *dict, field.value_name);
        // Missing means no appearance could be chosen, and giving up the field keeps its value
        // from vanishing. Blank is different: the widget rightly shows nothing, so it gets a plan
        // with no drawing and the field still counts as flattened.
        if (ap.kind == NormalAppearance::Kind::Missing) {
          usable = false;
          break;
        }
        if (ap.kind == NormalAppearance::Kind::Stream) {
          auto box = annotation_box(doc_, *dict);
          if (!box) {
            usable = false;
            break;
          }
          plan.appearance = ap.stream;
          plan.rect = *box;
        }
      }
      plans.push_back(plan);
    }
    if (!usable) {
      report_.skipped_fields.push_back(field.full_name);
      continue;
    }
    bool drawn = true;
    for (const auto& plan : plans) {
      if (!plan.appearance) continue;
      for (ObjectRef page : *plan.pages) {
        if (!draw(page, *plan.appearance, plan.rect)) {
          drawn = false;
          break;
        }
      }
      if (!drawn) break;
    }
    if (!drawn) {
      report_.skipped_fields.push_back(field.full_name);
      continue;
    }
    for (const auto& plan : plans) {
      done.insert(plan.widget);
      for (ObjectRef page : *plan.pages) removals[page].insert(plan.widget);
    }
    // An error here ends the whole call before anything is saved, unlike a field that cannot be
    // used, which is just reported as skipped.
    if (auto st = detach(*form, field, detachments); !st) return st;
    ++report_.fields_flattened;
  }
  // The second half of the map key names the array to edit, "Kids" or "Fields".
  for (const auto& [owner, d] : detachments) remove_references(d.dict, owner.second, d.fields);
  for (const auto& [page, widgets] : removals) {
    if (auto st = strip_page(page, widgets); !st) return st;
  }
  return {};
}

// Finds the array that lists the field and notes the removal without making it: /Kids of the
// parent, /Fields of a form that is its own object, or /Fields of a form written directly in the
// catalog.
Status Flattener::detach(const AcroFormLocation& form, const FlattenField& field,
                         Detachments& out) {
  auto record = [&](ObjectRef owner, QPDFObjectHandle dict, const std::string& key) {
    // Fields with the same owner and key share an entry: ten kids of one parent become one entry
    // with ten references, and so one rewrite.
    auto [it, fresh] = out.try_emplace({owner, key});
    if (fresh) it->second.dict = dict;
    it->second.fields.insert(field.object);
  };
  if (field.parent) {
    auto parent = doc::lookup(doc_, *field.parent);
    if (parent && parent->isDictionary()) record(*field.parent, *parent, "Kids");
    return {};
  }
  if (form.ref) {
    auto acroform = doc::lookup(doc_, *form.ref);
    if (acroform && acroform->isDictionary()) record(*form.ref, *acroform, "Fields");
    return {};
  }
  // A direct form has no reference to look up, so the live dictionary is reached again through the
  // catalog.
  auto root = doc_.trailer().getKey("/Root");
  if (!root.isIndirect()) {
    return fail(CoreError::parse("trailer sin /Root: /Root no es una referencia"));
  }
  const ObjectRef catalog_ref = ObjectRef::of(root);
  auto catalog = doc::lookup(doc_, catalog_ref);
  if (!catalog || !catalog->isDictionary()) {
    return fail(
        CoreError::parse("catálogo inválido: " + describe(catalog_ref) + " no es un diccionario"));
  }
  auto acroform = catalog->getKey("/AcroForm");
  if (acroform.isIndirect() || !acroform.isDictionary()) {
    return fail(CoreError::parse("/AcroForm inválido: no es un diccionario"));
  }
  // The form has no object number of its own, so the catalog's stands for it in the map key.
  record(catalog_ref, acroform, "Fields");
  return {};
}

// Sorts the annotations of a page by subtype: links stay, popups go undrawn, widgets are left to
// the form pass, and the rest are drawn where possible and removed. The report is counted at the
// end, since one annotation may be listed by several pages.
Status Flattener::annotation_pass() {
  // Each annotation counts once, however many pages list it: flattened
  // when some page drew it, removed when none did.
  std::map<ObjectRef, bool> met;
  std::set<ObjectRef> links;
  for (ObjectRef page : pages_) {
    struct Draw {
      ObjectRef annotation;
      ObjectRef appearance;
      std::array<float, 4> rect;
    };
    std::set<ObjectRef> removal;
    std::set<ObjectRef> seen;  // an annotation listed twice is drawn once
    std::vector<Draw> draws;
    for (const auto& item : doc::page_annots(doc_, page)) {
      // Removal works by reference, so an annotation written directly in the array stays.
      if (!item.isIndirect()) continue;
      const ObjectRef ref = ObjectRef::of(item);
      if (!seen.insert(ref).second) continue;
      auto dict = doc::resolve(doc_, item);
      if (!dict || !dict->isDictionary()) continue;
      const auto subtype = name_entry(doc_, *dict, "Subtype");
      if (subtype == "Link") {
        // The set spans pages: a link listed by two pages is counted once.
        if (links.insert(ref).second) ++report_.links_kept;
        continue;
      }
      if (subtype == "Popup") {
        // Popups leave without entering met, so the report does not count them.
        removal.insert(ref);
        continue;
      }
      if (subtype == "Widget") continue;
      // Does not overwrite: if an earlier page drew this annotation, its true stays.
      met.try_emplace(ref, false);
      const auto box = annotation_box(doc_, *dict);
      const auto ap = normal_appearance(doc_, *dict, std::nullopt);
      if (is_hidden(doc_, *dict) || !box || ap.kind != NormalAppearance::Kind::Stream) {
        removal.insert(ref);
        continue;
      }
      draws.push_back({ref, ap.stream, *box});
    }
    for (const auto& d : draws) {
      // A drawing that fails leaves the entry as it was. Drawn on one page and failed on another,
      // the annotation counts as flattened.
      if (draw(page, d.appearance, d.rect)) met[d.annotation] = true;
      removal.insert(d.annotation);
    }
    if (!removal.empty()) {
      if (auto st = strip_page(page, removal); !st) return st;
    }
  }
  for (const auto& [ref, drawn] : met) {
    // The conditional picks which counter to increment, so each annotation adds to exactly one of
    // them.
    ++(drawn ? report_.annotations_flattened : report_.annotations_removed);
  }
  return {};
}

}  // namespace

// Returns a shallow copy for reading, with the form's reference when it is an object of its own.
// Replacing a key in the copy does not reach the document; detach goes back to the original for
// that.
std::optional<AcroFormLocation> find_acroform(PdfDocument& doc) {
  try {
    auto catalog = doc::resolve(doc, doc.trailer().getKey("/Root"));
    if (!catalog || !catalog->isDictionary()) return std::nullopt;
    auto entry = catalog->getKey("/AcroForm");
    if (entry.isIndirect()) {
      const ObjectRef ref = ObjectRef::of(entry);
      auto form = doc::lookup(doc, ref);
      if (form && form->isDictionary()) return AcroFormLocation{form->shallowCopy(), ref};
      return std::nullopt;
    }
    if (entry.isDictionary()) return AcroFormLocation{entry.shallowCopy(), std::nullopt};
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Walks the tree depth first, handing down the full name and the nearest name value, and adds an
// entry for fields without named kids. The visited set ends cycles and keeps a field reached by
// two paths to its first one.
void visit_field(PdfDocument& doc, QPDFObjectHandle item, const std::string& parent_name,
                 const std::optional<std::string>& value_name, std::uint8_t depth,
                 std::optional<ObjectRef> parent, std::set<ObjectRef>& visited,
                 std::vector<FlattenField>& out) {
  if (depth > kMaxFieldDepth || !item.isIndirect()) return;
  const ObjectRef ref = ObjectRef::of(item);
  if (!visited.insert(ref).second) return;
  auto dict = doc::lookup(doc, ref);
  if (!dict || !dict->isDictionary()) return;

  std::string full_name = parent_name;
  if (auto t = doc::resolve(doc, dict->getKey("/T")); t && t->isString()) {
    const std::string text = doc::decode_text_string(t->getStringValue());
    // Parent "persona" and /T "nombre" give "persona.nombre". A field without /T keeps its
    // parent's name unchanged.
    full_name = parent_name.empty() ? text : parent_name + "." + text;
  }
  std::optional<std::string> value = value_name;
  // Only a name value, as check boxes and radio buttons have, replaces the inherited one; a text
  // value leaves it as it was.
  if (auto v = name_entry(doc, *dict, "V")) value = std::move(v);

  const auto kids = doc::get_array(doc, *dict, "Kids");
  if (kids && !kids->empty()) {
    bool has_field_kids = false;
    for (const auto& kid : *kids) {
      auto k = doc::resolve(doc, kid);
      // A kid with /T is a field of its own; one without is a widget of this field.
      if (!k || !k->isDictionary() || !k->hasKey("/T")) continue;
      has_field_kids = true;
      visit_field(doc, kid, full_name, value, static_cast<std::uint8_t>(depth + 1), ref, visited,
                  out);
    }
    // A field with a named kid is just a branch: its descendants were added by the recursion and
    // it gets no entry.
    if (has_field_kids) return;
  }
  // Without kids the field and its widget are the same object, so the field is listed as its own
  // widget.
  std::vector<ObjectRef> widgets =
      kids && !kids->empty() ? doc::array_refs(*kids) : std::vector<ObjectRef>{ref};
  out.push_back({std::move(full_name), std::move(widgets), std::move(value), ref, parent});
}

std::vector<FlattenField> terminal_fields(PdfDocument& doc, QPDFObjectHandle acroform) {
  std::vector<FlattenField> out;
  try {
    auto fields = doc::get_array(doc, acroform, "Fields");
    if (!fields) return out;
    // One set for the whole tree, not one per top-level field, so a field shared between branches
    // is reported once.
    std::set<ObjectRef> visited;
    for (const auto& item : *fields) {
      visit_field(doc, item, "", std::nullopt, 0, std::nullopt, visited, out);
    }
  } catch (const std::exception&) {
    // A broken tree gives the fields read before the damage.
  }
  return out;
}

// Among several states the order is the field's value, /AS, "Off", then a sole state. Take a radio
// button whose /N holds only B, with value A and /AS Off: neither A nor Off is found, but /AS is
// present, so the result is Blank and the button stays unmarked.
NormalAppearance normal_appearance(PdfDocument& doc, QPDFObjectHandle annot,
                                   const std::optional<std::string>& value_name) {
  using Kind = NormalAppearance::Kind;
  try {
    auto ap = doc::resolve(doc, annot.getKey("/AP"));
    if (!ap || !ap->isDictionary()) return {};
    auto n = ap->getKey("/N");
    if (n.isIndirect()) return {Kind::Stream, ObjectRef::of(n)};
    auto states = doc::get_dict(doc, *ap, "N");
    if (!states) return {};
    auto state = [&](const std::string& name) -> std::optional<ObjectRef> {
      auto entry = states->getKey("/" + name);
      // The result is an object reference, so a state that is not stored as one cannot be
      // returned.
      if (!entry.isIndirect()) return std::nullopt;
      return ObjectRef::of(entry);
    };
    if (value_name) {
      if (auto r = state(*value_name)) return {Kind::Stream, *r};
    }
    const auto as = name_entry(doc, annot, "AS");
    if (as) {
      if (auto r = state(*as)) return {Kind::Stream, *r};
    }
    if (auto r = state("Off")) return {Kind::Stream, *r};
    // The annotation says which state it is in and that state has no
    // appearance (an unchecked box whose /N holds only its on state): it
    // shows nothing. Drawing the one state there is would check the box.
    if (as) return {Kind::Blank, {}};
    const auto keys = states->getKeys();
    // Reached only without an /AS. One state leaves no doubt; with several, choosing would be a
    // guess.
    if (keys.size() == 1) {
      auto only = states->getKey(*keys.begin());
      if (only.isIndirect()) return {Kind::Stream, ObjectRef::of(only)};
    }
  } catch (const std::exception&) {
  }
  return {};
}

// The corners may come in any order: [200 700 100 650] gives left 100, bottom 650, width 100 and
// height 50. Fewer than four entries, or one that is not a finite number, give no box; entries
// past the fourth are ignored.
std::optional<std::array<float, 4>> annotation_box(PdfDocument& doc, QPDFObjectHandle annot) {
  auto items = doc::get_array(doc, annot, "Rect");
  if (!items || items->size() < 4) return std::nullopt;
  std::array<float, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto item = doc::resolve(doc, (*items)[i]);
    if (!item) return std::nullopt;
    auto f = doc::as_f32(*item);
    if (!f || !std::isfinite(*f)) return std::nullopt;
    v[i] = *f;
  }
  return std::array<float, 4>{std::min(v[0], v[2]), std::min(v[1], v[3]), std::fabs(v[2] - v[0]),
                              std::fabs(v[3] - v[1])};
}

// Ends in one of three ways: the array object is edited in place, the page gets a new array of its
// own, or the page loses /Annots because nothing is left. The order of the kept entries does not
// change.
Status remove_page_annots(PdfDocument& doc, ObjectRef page, const std::set<ObjectRef>& remove,
                          bool shared) {
  std::vector<QPDFObjectHandle> kept;
  for (const auto& item : doc::page_annots(doc, page)) {
    if (!item.isIndirect() || !remove.contains(ObjectRef::of(item))) kept.push_back(item);
  }
  try {
    const auto ref = doc::page_annots_ref(doc, page);
    // Editing in place would show on every page that refers to the array, so it needs a sole user.
    // An emptied list goes on to the branch that drops the key.
    if (!kept.empty() && ref && !shared) {
      auto array = doc::lookup(doc, *ref);
      if (!array || !array->isArray()) {
        return fail(CoreError::write("/Annots inválido: " + describe(*ref) + " no es un array"));
      }
      array->setArrayFromVector(kept);
      return {};
    }
    auto dict = doc::lookup(doc, page);
    if (!dict || !dict->isDictionary()) {
      return fail(CoreError::write("página inválida: " + describe(page) + " no es un diccionario"));
    }
    if (kept.empty()) {
      // Touches this page's key alone; other pages that share the array object still have it.
      dict->removeKey("/Annots");
    } else {
      dict->replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
    }
    return {};
  } catch (const std::exception& e) {
    return fail(CoreError::write(std::string("/Annots inválido: ") + e.what()));
  }
}

// Filters the array in one go however many references leave, keeping the order of the rest. An
// array that loses its last entry stays as an empty one.
void remove_references(QPDFObjectHandle dict, std::string_view key,
                       const std::set<ObjectRef>& refs) {
  const std::string k = "/" + std::string(key);
  auto value = dict.getKey(k);
  if (value.isIndirect() || !value.isArray()) return;
  std::vector<QPDFObjectHandle> items;
  for (const auto& item : value.getArrayAsVector()) {
    if (!item.isIndirect() || !refs.contains(ObjectRef::of(item))) items.push_back(item);
  }
  dict.replaceKey(k, QPDFObjectHandle::newArray(items));
}

void remove_reference(QPDFObjectHandle dict, std::string_view key, ObjectRef ref) {
  remove_references(dict, key, {ref});
}

// Counts what flattening would deal with, using the same field walk as the form pass, but draws
// and saves nothing.
Result<FlattenScan> scan_flatten(std::span<const std::uint8_t> pdf) {
  auto doc = doc::load_document(pdf);
  if (!doc) return fail(doc.error());
  auto pages = doc::get_pages_or_err(*doc);
  if (!pages) return fail(pages.error());
  FlattenScan scan;
  try {
    auto form = find_acroform(*doc);
    // An empty dictionary takes the place of an absent form, so the two lines below give 0 fields
    // and no XFA without a special case.
    QPDFObjectHandle dict = form ? form->dict : QPDFObjectHandle::newDictionary();
    scan.form_fields = static_cast<std::uint32_t>(terminal_fields(*doc, dict).size());
    scan.has_xfa = dict.hasKey("/XFA");
    std::set<ObjectRef> arrays;
    for (ObjectRef page : *pages) {
      // Pages that share one array object have its annotations counted once, with the first of
      // them.
      if (auto ref = doc::page_annots_ref(*doc, page); ref && !arrays.insert(*ref).second) continue;
      for (const auto& item : doc::page_annots(*doc, page)) {
        auto annot = doc::resolve(*doc, item);
        if (!annot || !annot->isDictionary()) continue;
        const auto subtype = name_entry(*doc, *annot, "Subtype");
        // The subtypes that annotation_pass never draws.
        if (subtype == "Link" || subtype == "Popup" || subtype == "Widget") continue;
        ++scan.annotations;
      }
    }
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  return scan;
}

Result<FlattenReport> flatten(std::span<const std::uint8_t> pdf, bool forms, bool annotations) {
  if (!forms && !annotations) {
    return fail(CoreError::invalid_argument(
        "no hay nada que aplanar: activa formularios, anotaciones, o las dos"));
  }
  auto doc = doc::load_document(pdf);
  if (!doc) return fail(doc.error());
  auto map = doc::get_pages_or_err(*doc);
  if (!map) return fail(map.error());
  try {
    // The page list is moved in, so map must not be used after this.
    Flattener flattener(*doc, std::move(*map));
    if (forms) {
      // Returning here, before the save, means a failed pass never yields a half-flattened
      // document.
      if (auto st = flattener.forms_pass(); !st) return fail(st.error());
    }
    if (annotations) {
      if (auto st = flattener.annotation_pass(); !st) return fail(st.error());
    }
    // Has to follow both passes: fields and annotations become unreachable only once the arrays
    // that listed them have been edited.
    doc::prune_unreachable(*doc);
    auto bytes = doc::save_document(*doc);
    // Keeps the message but reports it as a write error, whatever kind the save returned.
    if (!bytes) return fail(CoreError::write(bytes.error().message));
    FlattenReport report = flattener.take_report();
    report.bytes = std::move(*bytes);
    return report;
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

}  // namespace zv::flatten
