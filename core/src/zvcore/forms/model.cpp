// The field tree: the walk that collects terminal fields with the attributes
// they inherit, and the tolerant object readers it is built from.
#include <exception>

#include "zvcore/annotate.h"
#include "zvcore/forms.h"
#include "zvcore/utf8.h"

namespace zv::forms {
namespace {

using incremental::IncrementalEdit;

// The node's own value replaces the inherited one only when it has the
// expected type.
template <class T, class Read>
void inherit(IncrementalEdit& edit, QPDFObjectHandle dict, std::string_view key,
             std::optional<T>& slot, Read read) {
  // An absent, null or wrongly typed value leaves the slot alone: a node with a string under /Ff
  // keeps its parent's flags.
  auto value = get_resolved(edit, dict, key);
  if (!value) return;
  if (auto v = read(*value)) slot = std::move(*v);
}

// The reader for /V and /Opt, whose values may have several types. It accepts whatever is there,
// and value_text and read_options sort out the type later.
std::optional<QPDFObjectHandle> any_object(QPDFObjectHandle obj) {
  return obj;
}

}  // namespace

// Looks up a key, given without its slash, and follows a reference. A missing key, a null, a
// failed resolve, a non-dictionary and an exception all give nullopt, so callers need a single
// test.
std::optional<QPDFObjectHandle> get_resolved(IncrementalEdit& edit, QPDFObjectHandle dict,
                                             std::string_view key) {
  try {
    if (!dict.isDictionary()) return std::nullopt;
    const std::string k = "/" + std::string(key);
    if (!dict.hasKey(k)) return std::nullopt;
    auto value = incremental::resolve(edit, dict.getKey(k));
    if (!value || value->isNull()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<QPDFObjectHandle> as_dict_opt(QPDFObjectHandle obj) {
  if (!obj.isDictionary()) return std::nullopt;
  return obj;
}

std::optional<std::vector<QPDFObjectHandle>> as_array_opt(QPDFObjectHandle obj) {
  if (!obj.isArray()) return std::nullopt;
  return obj.getArrayAsVector();
}

std::optional<std::string> as_name_bytes(QPDFObjectHandle obj) {
  if (!obj.isName()) return std::nullopt;
  // QPDF returns names with their slash, so "/Tx" becomes "Tx", the form field_kind compares with.
  return obj.getName().substr(1);
}

std::optional<std::string> as_string_bytes(QPDFObjectHandle obj) {
  if (!obj.isString()) return std::nullopt;
  return obj.getStringValue();
}

std::optional<std::int64_t> as_integer_opt(QPDFObjectHandle obj) {
  if (!obj.isInteger()) return std::nullopt;
  return obj.getIntValue();
}

// One /FT covers several kinds, which the flags tell apart. The push button bit is tested before
// the radio bit and so wins when both are set. A missing or unknown type gives nothing.
std::optional<FieldKind> field_kind(const std::optional<std::string>& ft, std::int64_t flags) {
  if (!ft) return std::nullopt;
  if (*ft == "Tx") return FieldKind::Text;
  if (*ft == "Btn") {
    if (flags & kPushButton) return FieldKind::PushButton;
    if (flags & kRadio) return FieldKind::Radio;
    return FieldKind::Checkbox;
  }
  if (*ft == "Ch") return (flags & kCombo) ? FieldKind::ComboBox : FieldKind::ListBox;
  if (*ft == "Sig") return FieldKind::Signature;
  return std::nullopt;
}

// Kids are either child fields or the widgets of this field, and a /T marks a field. One kid with
// /T is enough for the whole list to be treated as fields.
bool kids_are_fields(std::span<const QPDFObjectHandle> kids, IncrementalEdit& edit) {
  for (const auto& kid : kids) {
    auto dict = incremental::resolve(edit, kid);
    if (dict && dict->isDictionary() && dict->hasKey("/T")) return true;
  }
  return false;
}

// Visits a node depth first, passing the name and attributes down, and appends to out only at
// terminal fields. Nodes it cannot use are dropped without an error.
void walk_field(IncrementalEdit& edit, QPDFObjectHandle item, std::string_view parent_name,
                const InheritedAttributes& parent, std::uint32_t depth,
                std::set<ObjectRef>& visited, std::vector<CollectedField>& out) {
  // The size test is strict, so the list can end up with one entry more than kMaxCollectedFields.
  if (depth > kMaxFieldDepth || out.size() > kMaxCollectedFields) return;
  // Fields are identified by reference, both for the visited set and for later editing, so a
  // direct object cannot be collected.
  if (!item.isIndirect()) return;
  const ObjectRef ref = ObjectRef::of(item);
  // Marked before its kids are read, so a node that lists one of its ancestors ends here instead
  // of looping. A node reachable twice is collected once.
  if (!visited.insert(ref).second) return;
  auto node = doc::lookup(edit.base, ref);
  if (!node || !node->isDictionary()) return;

  // Partial names are joined with dots: "name" under "person" becomes "person.name". A node
  // without a readable /T goes by its parent's name.
  std::string name(parent_name);
  if (auto t = get_resolved(edit, *node, "T")) {
    if (auto text = annotate::string_object_text(*t)) {
      name = parent_name.empty() ? *text : std::string(parent_name) + "." + *text;
    }
  }

  // Works on a copy, so what one node sets reaches its own kids but not its siblings.
  InheritedAttributes attrs = parent;
  inherit(edit, *node, "FT", attrs.ft, as_name_bytes);
  inherit(edit, *node, "Ff", attrs.ff, as_integer_opt);
  inherit(edit, *node, "V", attrs.v, any_object);
  inherit(edit, *node, "DA", attrs.da, as_string_bytes);
  inherit(edit, *node, "Q", attrs.q, as_integer_opt);
  inherit(edit, *node, "Opt", attrs.opt, any_object);
  inherit(edit, *node, "MaxLen", attrs.max_len, as_integer_opt);

  std::vector<QPDFObjectHandle> kids;
  // A missing or malformed /Kids leaves the list empty, which makes the node a terminal field.
  if (auto k = get_resolved(edit, *node, "Kids")) kids = as_array_opt(*k).value_or(kids);

  if (kids_are_fields(kids, edit)) {
    for (const auto& kid : kids) {
      auto dict = incremental::resolve(edit, kid);
      // In a mixed list the kids without /T are skipped: the parent is not terminal, so it has no
      // widget list to put them in.
      if (!dict || !dict->isDictionary() || !dict->hasKey("/T")) continue;
      walk_field(edit, kid, name, attrs, depth + 1, visited, out);
    }
    return;
  }
  CollectedField field{std::move(attrs), std::move(name), ref, {}};
  // Without kids the field and its only widget are one dictionary, so the field's own reference
  // stands as the widget.
  field.widget_refs = kids.empty() ? std::vector<ObjectRef>{ref} : doc::array_refs(kids);
  out.push_back(std::move(field));
}

// Follows trailer, /Root, /AcroForm and /Fields, then walks each top-level field. A missing or
// mistyped step gives an empty list, so a document without a form is no error.
std::vector<CollectedField> collect_fields(IncrementalEdit& edit) {
  std::vector<CollectedField> out;
  try {
    auto root = get_resolved(edit, edit.base.trailer(), "Root");
    if (!root || !root->isDictionary()) return out;
    auto form = get_resolved(edit, *root, "AcroForm");
    if (!form || !form->isDictionary()) return out;
    // The form's own /DA is the starting default; a field or an ancestor with its own /DA replaces
    // it.
    InheritedAttributes attrs;
    if (auto da = get_resolved(edit, *form, "DA")) attrs.da = as_string_bytes(*da);
    auto fields = get_resolved(edit, *form, "Fields");
    if (!fields) return out;
    auto items = as_array_opt(*fields);
    if (!items) return out;
    // Shared by all the top-level walks, so a field listed twice in /Fields is collected once.
    std::set<ObjectRef> visited;
    for (const auto& item : *items) walk_field(edit, item, "", attrs, 0, visited, out);
  } catch (const std::exception&) {
    // A broken object met half-way: what was collected stands.
  }
  return out;
}

// An entry is either one text, which serves as export and display value, or an export and display
// pair. Entries that fit neither form are skipped and the others keep their order.
std::vector<FieldOption> read_options(IncrementalEdit& edit,
                                      const std::optional<QPDFObjectHandle>& opt) {
  std::vector<FieldOption> out;
  if (!opt) return out;
  auto resolved = incremental::resolve(edit, *opt);
  if (!resolved) return out;
  auto items = as_array_opt(*resolved);
  if (!items) return out;
  auto text_of = [&edit](QPDFObjectHandle obj) -> std::optional<std::string> {
    auto r = incremental::resolve(edit, obj);
    if (!r) return std::nullopt;
    return annotate::string_object_text(*r);
  };
  for (const auto& raw : *items) {
    auto item = incremental::resolve(edit, raw);
    if (!item) continue;
    if (auto pair = as_array_opt(*item)) {
      if (pair->size() != 2) continue;
      auto export_value = text_of((*pair)[0]);
      if (!export_value) continue;
      auto display = text_of((*pair)[1]);
      // A pair with an unreadable display text falls back on its export value; an unreadable
      // export value drops the pair, since there would be nothing to store.
      out.push_back({*export_value, display.value_or(*export_value)});
    } else if (auto text = annotate::string_object_text(*item)) {
      out.push_back({*text, *text});
    }
  }
  return out;
}

// The on state is the name of the normal appearance that is not "Off": with /Off and /Yes under
// /AP /N it is "Yes". If there are several, the first in key order is taken.
std::optional<std::string> widget_on_state(IncrementalEdit& edit, QPDFObjectHandle widget) {
  auto ap = get_resolved(edit, widget, "AP");
  if (!ap || !ap->isDictionary()) return std::nullopt;
  auto normal = get_resolved(edit, *ap, "N");
  if (!normal || !normal->isDictionary()) return std::nullopt;
  for (const auto& key : normal->getKeys()) {
    const std::string state = key.substr(1);
    // The name goes through code points and back to UTF-8, and this same text is what the listing
    // shows and fill_button compares.
    if (state != "Off") return utf8::encode(utf8::decode(state));
  }
  return std::nullopt;
}

}  // namespace zv::forms
