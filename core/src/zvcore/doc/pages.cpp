// The page map, page selection, inherited attributes and page geometry.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "zvcore/doc.h"
#include "zvcore/doc/capped_filters.h"
#include "zvcore/doc/keys.h"
#include "zvcore/doc/limits.h"

namespace zv::doc {
namespace {

// Every walk up the page tree examines at most this many dictionaries.
constexpr int kMaxTreeWalk = 64;

// Only an indirect /Parent counts, because the walks below move from node to node by object
// reference; a direct or missing one ends them.
std::optional<ObjectRef> parent_ref(QPDFObjectHandle dict) {
  auto parent = dict.getKey("/Parent");
  if (!parent.isIndirect()) return std::nullopt;
  return ObjectRef::of(parent);
}

// Orders two opposite corners as left, bottom, right, top, so {200, 300, 0, 10} becomes {0, 10,
// 200, 300}. A NaN yields to the other value of its pair; only two NaNs together leave one in the
// result.
std::array<float, 4> normalise(const std::array<float, 4>& box) {
  auto lo = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); };
  auto hi = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); };
  return {lo(box[0], box[2]), lo(box[1], box[3]), hi(box[0], box[2]), hi(box[1], box[3])};
}

}  // namespace

// Success here means at least one page. After an exception the decode limit is asked about first,
// so a stream stopped by the cap is reported as such, whatever text the exception carries.
Result<PageMap> get_pages_or_err(PdfDocument& doc) {
  PageMap map;
  try {
    for (const auto& page : doc.pdf().getAllPages()) map.push_back(ObjectRef::of(page));
  } catch (const std::exception& e) {
    if (take_decode_limit_hit()) return fail(decode_limit_error());
    return fail(error::from_pdf_error(e));
  }
  // The page tree may sit in an object stream that the cap stopped.
  if (take_decode_limit_hit()) return fail(decode_limit_error());
  if (!map.empty()) return map;
  // With no pages and no exception, protection decides which error the caller sees.
  if (is_protected(doc)) return fail(CoreError::encrypted(std::string(kEncryptedInputMessage)));
  return fail(CoreError::parse("el PDF de entrada no tiene páginas"));
}

// For callers that take no error: a failed listing looks the same as a document without pages, and
// no partial map is returned.
PageMap page_map(PdfDocument& doc) {
  PageMap map;
  try {
    for (const auto& page : doc.pdf().getAllPages()) map.push_back(ObjectRef::of(page));
  } catch (const std::exception&) {
    map.clear();
  }
  return map;
}

// Page numbers start at 1, so 3 is paired with pages[2]. An empty selection means every page, and
// one number out of range fails the whole call.
Result<std::vector<std::pair<std::uint32_t, ObjectRef>>> select_pages_numbered(
    const PageMap& pages, const PageSelection& selection) {
  std::vector<std::pair<std::uint32_t, ObjectRef>> out;
  if (selection.empty()) {
    out.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      out.emplace_back(static_cast<std::uint32_t>(i + 1), pages[i]);
    }
    return out;
  }
  out.reserve(selection.size());
  for (std::uint32_t n : selection) {
    // Zero is refused before n - 1 is used as an index, where it would wrap around.
    if (n == 0 || n > pages.size()) {
      return fail(
          CoreError::invalid_argument("la página " + std::to_string(n) + " no existe en el PDF"));
    }
    out.emplace_back(n, pages[n - 1]);
  }
  return out;
}

Result<std::vector<ObjectRef>> select_pages(const PageMap& pages, const PageSelection& selection) {
  auto numbered = select_pages_numbered(pages, selection);
  if (!numbered) return fail(numbered.error());
  std::vector<ObjectRef> out;
  out.reserve(numbered->size());
  for (const auto& [n, ref] : *numbered) out.push_back(ref);
  return out;
}

// The search includes start itself, and the nearest node with the key wins. The value comes back
// as stored, possibly still a reference. The step limit also ends a /Parent chain that loops.
std::optional<QPDFObjectHandle> inherited_attribute(PdfDocument& doc,
                                                    std::optional<ObjectRef> start,
                                                    std::string_view key) {
  const std::string k = slash(key);
  std::optional<ObjectRef> node = start;
  for (int i = 0; i < kMaxTreeWalk && node; ++i) {
    auto dict = lookup(doc, *node);
    if (!dict || !dict->isDictionary()) return std::nullopt;
    if (dict->hasKey(k)) return dict->getKey(k);
    node = parent_ref(*dict);
  }
  return std::nullopt;
}

// Tells a missing object from one of another type in the message; callers can then use dictionary
// methods on the result without testing it again.
Result<QPDFObjectHandle> page_dict(PdfDocument& doc, ObjectRef page) {
  auto dict = lookup(doc, page);
  if (!dict) {
    return fail(CoreError::parse("página inválida: el objeto " + std::to_string(page.number) + " " +
                                 std::to_string(page.generation) + " no existe"));
  }
  if (!dict->isDictionary()) {
    return fail(CoreError::parse("página inválida: el objeto " + std::to_string(page.number) + " " +
                                 std::to_string(page.generation) + " no es un diccionario"));
  }
  return *dict;
}

// Inherited entries are written into a shallow copy only, so the page in the document does not
// gain them.
Result<QPDFObjectHandle> page_with_inherited(PdfDocument& doc, ObjectRef page) {
  auto dict = page_dict(doc, page);
  if (!dict) return fail(dict.error());
  QPDFObjectHandle copy = dict->shallowCopy();
  const auto parent = parent_ref(copy);
  for (const char* key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
    // The page's own entry takes precedence, and the search starts at the parent since the page
    // has just been found to lack the key.
    if (copy.hasKey(slash(key)) || !parent) continue;
    if (auto value = inherited_attribute(doc, parent, key)) copy.replaceKey(slash(key), *value);
  }
  return copy;
}

// Unlike inherited_attribute, a malformed value does not end the search: a page whose /MediaBox
// has three numbers, or a name among four, takes the box of its parent. The corners are returned
// in file order, so page_geometry still has to normalise them.
std::optional<std::array<float, 4>> page_rect(PdfDocument& doc, ObjectRef page,
                                              std::string_view key) {
  const std::string k = slash(key);
  std::optional<ObjectRef> node = page;
  for (int i = 0; i < kMaxTreeWalk && node; ++i) {
    auto dict = lookup(doc, *node);
    if (!dict || !dict->isDictionary()) return std::nullopt;
    auto value = dict->getKey(k);
    // Only an array stored directly counts; a reference to one is skipped.
    if (!value.isIndirect() && value.isArray() && value.getArrayNItems() == 4) {
      std::array<float, 4> box{};
      bool ok = true;
      for (int j = 0; j < 4 && ok; ++j) {
        auto f = as_f32(value.getArrayItem(j));
        if (f) box[static_cast<std::size_t>(j)] = *f;
        ok = f.has_value();
      }
      if (ok) return box;
    }
    node = parent_ref(*dict);
  }
  return std::nullopt;
}

// Returns 0, 90, 180 or 270, and 0 when /Rotate is absent or not an integer.
std::uint32_t page_rotation(PdfDocument& doc, ObjectRef page) {
  auto value = inherited_attribute(doc, page, "Rotate");
  if (!value || !value->isInteger()) return 0;
  const long long r = value->getIntValue();
  // Nearest multiple of 90, halves away from zero, computed without overflow.
  long long q = r / 90;
  // The remainder has the sign of r: 135 gives q = 1 and rem = 45, hence 180, while -45 gives q =
  // 0 and rem = -45, hence -90 and finally 270.
  const long long rem = r % 90;
  if (rem >= 45) ++q;
  if (rem <= -45) --q;
  // Reducing q before multiplying keeps deg between -270 and 270, so one added turn is enough: for
  // -450, q is -5 and deg goes from -90 to 270.
  long long deg = (q % 4) * 90;
  if (deg < 0) deg += 360;
  return static_cast<std::uint32_t>(deg);
}

PageGeometry page_geometry(PdfDocument& doc, ObjectRef page) {
  const auto media =
      normalise(page_rect(doc, page, "MediaBox").value_or(std::array<float, 4>{0, 0, 595, 842}));
  std::array<float, 4> visible = media;
  if (auto crop = page_rect(doc, page, "CropBox")) {
    const auto c = normalise(*crop);
    // A crop box without area is ignored in favour of the media box; a NaN side fails these
    // comparisons too.
    if (c[2] - c[0] > 0 && c[3] - c[1] > 0) visible = c;
  }
  return {visible[0], visible[1], visible[2], visible[3], page_rotation(doc, page)};
}

}  // namespace zv::doc
