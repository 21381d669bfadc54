// Tolerant readers of optional structure and the writers of page resources.
#include <cmath>
#include <set>

#include "zvcore/doc.h"
#include "zvcore/doc/keys.h"

namespace zv::doc {
namespace {

constexpr int kMaxTreeWalk = 64;

std::string describe(ObjectRef r) {
  return "el objeto " + std::to_string(r.number) + " " + std::to_string(r.generation);
}

// The dictionary that page resources are added to: the object /Resources
// names when it is a reference, else the page's own, created when absent.
Result<QPDFObjectHandle> page_resources_for_change(PdfDocument& doc, ObjectRef page) {
  auto dict = lookup(doc, page);
  if (!dict || !dict->isDictionary()) {
    return fail(CoreError::parse("el /Resources de la página no es válido: " + describe(page) +
                                 " no es una página"));
  }
  if (!dict->hasKey("/Resources"))
    dict->replaceKey("/Resources", QPDFObjectHandle::newDictionary());
  auto res = dict->getKey("/Resources");
  if (!res.isDictionary()) {
    return fail(CoreError::parse("el /Resources de la página no es válido: no es un diccionario"));
  }
  return res;
}

}  // namespace

std::optional<QPDFObjectHandle> lookup(PdfDocument& doc, ObjectRef ref) {
  try {
    auto obj = doc.pdf().getObject(ref.objgen());
    // qpdf gives null for a missing object, as PDF defines a dangling
    // reference; both count as absent here.
    if (obj.isNull()) return std::nullopt;
    return obj;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<QPDFObjectHandle> resolve(PdfDocument& doc, QPDFObjectHandle obj) {
  if (!obj.isIndirect()) return obj;
  auto target = lookup(doc, ObjectRef::of(obj));
  // qpdf hands out the named object as an indirect handle; a number or a
  // name comes back as a direct value, so that readers such as as_f32 (which
  // refuse references) can read what a reference names.
  try {
    if (target && target->isScalar()) return target->shallowCopy();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return target;
}

namespace {

// The resolved value of key in a dictionary (or a stream's dictionary).
std::optional<QPDFObjectHandle> resolved_entry(PdfDocument& doc, QPDFObjectHandle dict,
                                               std::string_view key) {
  if (!dict.isDictionary() && !dict.isStream()) return std::nullopt;
  QPDFObjectHandle d = dict.isStream() ? dict.getDict() : dict;
  const std::string k = slash(key);
  if (!d.hasKey(k)) return std::nullopt;
  return resolve(doc, d.getKey(k));
}

}  // namespace

std::optional<QPDFObjectHandle> get_dict(PdfDocument& doc, QPDFObjectHandle dict,
                                         std::string_view key) {
  try {
    auto value = resolved_entry(doc, dict, key);
    if (!value || !value->isDictionary()) return std::nullopt;
    return value->shallowCopy();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<QPDFObjectHandle>> get_array(PdfDocument& doc, QPDFObjectHandle dict,
                                                       std::string_view key) {
  try {
    auto value = resolved_entry(doc, dict, key);
    if (!value || !value->isArray()) return std::nullopt;
    return value->getArrayAsVector();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<float> as_f32(QPDFObjectHandle obj) {
  if (obj.isIndirect()) return std::nullopt;
  if (obj.isInteger()) return static_cast<float>(obj.getIntValue());
  if (obj.isReal()) return static_cast<float>(obj.getNumericValue());
  return std::nullopt;
}

std::vector<ObjectRef> array_refs(std::span<const QPDFObjectHandle> items) {
  std::vector<ObjectRef> out;
  for (const auto& item : items) {
    if (item.isIndirect()) out.push_back(ObjectRef::of(item));
  }
  return out;
}

std::vector<float> array_f32s(std::span<const QPDFObjectHandle> items) {
  std::vector<float> out;
  for (const auto& item : items) {
    if (auto f = as_f32(item)) out.push_back(*f);
  }
  return out;
}

std::vector<QPDFObjectHandle> page_annots(PdfDocument& doc, ObjectRef page) {
  try {
    auto dict = lookup(doc, page);
    if (!dict || !dict->isDictionary()) return {};
    auto annots = resolve(doc, dict->getKey("/Annots"));
    if (!annots || !annots->isArray()) return {};
    return annots->getArrayAsVector();
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<ObjectRef> page_annots_ref(PdfDocument& doc, ObjectRef page) {
  auto dict = lookup(doc, page);
  if (!dict || !dict->isDictionary()) return std::nullopt;
  auto annots = dict->getKey("/Annots");
  if (!annots.isIndirect()) return std::nullopt;
  return ObjectRef::of(annots);
}

namespace {

void walk_name_tree(PdfDocument& doc, QPDFObjectHandle node, unsigned depth, unsigned depth_limit,
                    std::size_t entry_limit, std::set<ObjectRef>& visited, NameTreeScan& scan,
                    bool& done) {
  if (done) return;
  if (depth > depth_limit) {
    scan.truncated = true;
    return;
  }
  if (node.isIndirect()) {
    const auto ref = ObjectRef::of(node);
    if (!visited.insert(ref).second) return;
    scan.nodes.push_back(ref);
  }
  auto dict = resolve(doc, node);
  if (!dict || !dict->isDictionary()) return;
  if (auto names = resolve(doc, dict->getKey("/Names")); names && names->isArray()) {
    const int n = names->getArrayNItems();
    for (int i = 0; i + 1 < n; i += 2) {
      // The limit is tested before each entry, so that a tree of exactly
      // entry_limit entries is complete and one more shows as truncated.
      if (scan.entries.size() >= entry_limit) {
        scan.truncated = true;
        done = true;
        return;
      }
      auto key = resolve(doc, names->getArrayItem(i));
      std::string name = key && key->isString() ? key->getStringValue() : std::string();
      scan.entries.emplace_back(std::move(name), names->getArrayItem(i + 1));
    }
  }
  if (auto kids = resolve(doc, dict->getKey("/Kids")); kids && kids->isArray()) {
    for (const auto& kid : kids->getArrayAsVector()) {
      walk_name_tree(doc, kid, depth + 1, depth_limit, entry_limit, visited, scan, done);
      if (done) return;
    }
  }
}

}  // namespace

NameTreeScan collect_name_tree(PdfDocument& doc, QPDFObjectHandle root, std::uint8_t depth_limit,
                               std::size_t entry_limit) {
  NameTreeScan scan;
  std::set<ObjectRef> visited;
  bool done = false;
  try {
    walk_name_tree(doc, root, 0, depth_limit, entry_limit, visited, scan, done);
  } catch (const std::exception&) {
    // A broken tree yields what was read before the damage.
  }
  return scan;
}

ObjectRef add_object(PdfDocument& doc, QPDFObjectHandle obj) {
  return ObjectRef::of(doc.pdf().makeIndirectObject(obj));
}

void remove_object(PdfDocument& doc, ObjectRef ref) {
  try {
    // qpdf reads a missing object as null: replacing by null removes it.
    if (lookup(doc, ref)) doc.pdf().replaceObject(ref.objgen(), QPDFObjectHandle::newNull());
  } catch (const std::exception&) {
  }
}

QPDFObjectHandle real(float v) {
  return QPDFObjectHandle::newReal(format_real(v));
}

Status localize_page_resources(PdfDocument& doc, ObjectRef page) {
  auto dict = page_dict(doc, page);
  if (!dict) return fail(dict.error());
  try {
    if (dict->hasKey("/Resources")) return {};
    QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
    auto parent = dict->getKey("/Parent");
    std::optional<ObjectRef> node;
    if (parent.isIndirect()) node = ObjectRef::of(parent);
    for (int i = 0; i < kMaxTreeWalk && node; ++i) {
      auto ancestor = lookup(doc, *node);
      if (!ancestor || !ancestor->isDictionary()) break;
      if (ancestor->hasKey("/Resources")) {
        auto res = resolve(doc, ancestor->getKey("/Resources"));
        if (res && res->isDictionary()) copy = res->shallowCopy();
        break;
      }
      auto up = ancestor->getKey("/Parent");
      node = up.isIndirect() ? std::optional(ObjectRef::of(up)) : std::nullopt;
    }
    dict->replaceKey("/Resources", copy);
    return {};
  } catch (const std::exception& e) {
    return fail(CoreError::parse(std::string("página inválida: ") + e.what()));
  }
}

std::string unique_resource_name(PdfDocument& doc, std::string_view base) {
  std::set<std::string> keys;  // keys that start with the base, without slash
  std::vector<QPDFObjectHandle> stack;
  try {
    stack = doc.pdf().getAllObjects();
  } catch (const std::exception&) {
  }
  auto visit_key = [&](const std::string& key) {
    std::string_view k(key);
    if (!k.empty() && k.front() == '/') k.remove_prefix(1);
    if (k.starts_with(base)) keys.emplace(k);
  };
  while (!stack.empty()) {
    QPDFObjectHandle obj = stack.back();
    stack.pop_back();
    try {
      if (obj.isStream()) {
        stack.push_back(obj.getDict());
      } else if (obj.isDictionary()) {
        for (const auto& key : obj.getKeys()) {
          visit_key(key);
          auto value = obj.getKey(key);
          if (!value.isIndirect() && (value.isDictionary() || value.isArray())) {
            stack.push_back(value);
          }
        }
      } else if (obj.isArray()) {
        for (auto item : obj.getArrayAsVector()) {
          if (!item.isIndirect() && (item.isDictionary() || item.isArray())) stack.push_back(item);
        }
      }
    } catch (const std::exception&) {
      // An object that cannot be read uses no names.
    }
  }
  auto taken = [&](const std::string& candidate) {
    auto it = keys.lower_bound(candidate);
    return it != keys.end() && std::string_view(*it).starts_with(candidate);
  };
  std::string candidate(base);
  for (std::uint64_t n = 2; taken(candidate); ++n) {
    candidate = std::string(base) + "_" + std::to_string(n);
  }
  return candidate;
}

Status register_font(PdfDocument& doc, ObjectRef page, ObjectRef font, std::string_view name) {
  try {
    auto res = page_resources_for_change(doc, page);
    if (!res) return fail(res.error());
    if (!res->hasKey("/Font")) res->replaceKey("/Font", QPDFObjectHandle::newDictionary());
    auto fonts = res->getKey("/Font");
    if (!fonts.isDictionary()) {
      return fail(CoreError::parse("/Resources/Font inválido: no es un diccionario"));
    }
    fonts.replaceKey(slash(name), doc.pdf().getObject(font.objgen()));
    return {};
  } catch (const std::exception& e) {
    return fail(CoreError::parse(std::string("/Resources/Font inválido: ") + e.what()));
  }
}

Status add_opacity_gstate(PdfDocument& doc, ObjectRef page, std::string_view name, float opacity) {
  // NaN clamps to 0: an undefined opacity draws nothing rather than garbage.
  const float a = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  try {
    auto gs = QPDFObjectHandle::newDictionary();
    gs.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
    gs.replaceKey("/ca", real(a));
    gs.replaceKey("/CA", real(a));
    auto gs_ref = doc.pdf().makeIndirectObject(gs);
    auto res = page_resources_for_change(doc, page);
    if (!res) return {};
    if (!res->hasKey("/ExtGState")) {
      res->replaceKey("/ExtGState", QPDFObjectHandle::newDictionary());
    }
    // A reference to the /ExtGState dictionary is followed, as for /Font.
    auto states = res->getKey("/ExtGState");
    if (!states.isDictionary()) {
      return fail(CoreError::write("no se pudo añadir /ExtGState: no es un diccionario"));
    }
    states.replaceKey(slash(name), gs_ref);
    return {};
  } catch (const std::exception& e) {
    return fail(CoreError::write(std::string("no se pudo añadir /ExtGState: ") + e.what()));
  }
}

Status append_page_content(PdfDocument& doc, ObjectRef page, std::span<const Operation> ops) {
  try {
    auto dict = lookup(doc, page);
    if (!dict || !dict->isDictionary()) {
      return fail(CoreError::write("no se pudo añadir contenido a la página: " + describe(page) +
                                   " no es una página"));
    }
    const Bytes data = encode_operations(ops);
    std::vector<QPDFObjectHandle> items;
    auto old = dict->getKey("/Contents");
    if (old.isArray()) {
      // Also when /Contents is a reference to an array: its streams are kept
      // in order, never an array nested inside the new one.
      items = old.getArrayAsVector();
    } else if (old.isIndirect() && old.isStream()) {
      items.push_back(old);
    }
    if (!doc.content_isolated(page)) {
      auto streams = page_content_streams(doc, *dict);
      if (!streams.empty()) {
        // Real pages end with a matrix, an open q or a text render mode in
        // force; what is drawn over them must not inherit that. The q's and
        // Q's go in streams of their own so the page's bytes stay as they are.
        auto joined = joined_content(streams);
        if (!joined) return fail(joined.error());
        const QIsolation lines = q_isolation(q_nesting(*joined));
        items.insert(items.begin(), doc.pdf().makeIndirectObject(
                                        QPDFObjectHandle::newStream(&doc.pdf(), lines.open)));
        // The line feed first: a last stream that ends without white space
        // must not run into the first Q.
        items.push_back(doc.pdf().makeIndirectObject(
            QPDFObjectHandle::newStream(&doc.pdf(), "\n" + lines.close)));
      }
    }
    auto stream = QPDFObjectHandle::newStream(&doc.pdf(), std::string(data.begin(), data.end()));
    items.push_back(doc.pdf().makeIndirectObject(stream));
    dict->replaceKey("/Contents", QPDFObjectHandle::newArray(items));
    doc.mark_content_isolated(page);
    return {};
  } catch (const std::exception& e) {
    return fail(
        CoreError::write(std::string("no se pudo añadir contenido a la página: ") + e.what()));
  }
}

}  // namespace zv::doc
