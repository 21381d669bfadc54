// Finding the annotation at a (page, index) position and reading what every
// annotation operation needs of it.
#include <array>
#include <cmath>

#include "zvcore/annotate.h"

namespace zv::annotate {
namespace {

// The position of a name is the numeric value of its AnnotKind, and both functions below index by
// it, so the order must follow the enum. Note is stored as "Text".
constexpr std::array<std::string_view, 6> kSubtypes = {"Highlight", "Underline", "StrikeOut",
                                                       "Text",      "FreeText",  "Ink"};

}  // namespace

std::optional<AnnotKind> annotation_kind(std::string_view subtype) {
  for (std::size_t i = 0; i < kSubtypes.size(); ++i) {
    if (kSubtypes[i] == subtype) return static_cast<AnnotKind>(i);
  }
  return std::nullopt;
}

// The remainder keeps a value outside the enum within the table: 6 would give "Highlight".
std::string_view subtype_name(AnnotKind kind) {
  return kSubtypes[static_cast<std::size_t>(kind) % kSubtypes.size()];
}

Result<QPDFObjectHandle> annotation_entry(incremental::IncrementalEdit& edit, ObjectRef page,
                                          std::uint64_t index) {
  auto items = incremental::page_annots(edit, page);
  if (index >= items.size()) {
    return fail(
        CoreError::invalid_argument("no hay anotación " + std::to_string(index) + " en la página"));
  }
  return items[static_cast<std::size_t>(index)];
}

// An /F that is missing or not an integer counts as unlocked. 132 (128 + 4) is locked, 4 is not.
bool is_locked(QPDFObjectHandle dict) {
  auto flags = dict.getKey("/F");
  return flags.isInteger() && (flags.getIntValue() & 128) != 0;
}

Result<EditableAnnotation> editable_annotation(incremental::IncrementalEdit& edit, ObjectRef page,
                                               std::uint64_t index) {
  auto item = annotation_entry(edit, page, index);
  if (!item) return fail(item.error());
  try {
    auto dict = incremental::resolve(edit, *item);
    if (!dict || !dict->isDictionary()) {
      return fail(CoreError::parse("la anotación no es un diccionario"));
    }
    auto subtype = dict->getKey("/Subtype");
    std::optional<AnnotKind> kind;
    // QPDF returns names with their leading slash, which the table lacks. A /Subtype that is no
    // name leaves kind empty and is refused below.
    if (subtype.isName()) kind = annotation_kind(std::string_view(subtype.getName()).substr(1));
    if (!kind) {
      return fail(CoreError::invalid_argument("esa anotación no se puede cambiar desde aquí"));
    }
    if (is_locked(*dict)) return fail(CoreError::invalid_argument("la anotación está bloqueada"));
    // Being a copy, this serves for reading only. A change made to it would not reach the
    // document, so editing code must fetch the stored dictionary separately.
    return EditableAnnotation{*kind, dict->shallowCopy()};
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

// Every failure, a thrown QPDF error included, becomes an empty result, so callers need to handle
// just one case.
std::optional<PdfRect> annotation_rect(incremental::IncrementalEdit& edit, QPDFObjectHandle dict) {
  try {
    if (!dict.isDictionary()) return std::nullopt;
    auto rect = incremental::resolve(edit, dict.getKey("/Rect"));
    if (!rect || !rect->isArray() || rect->getArrayNItems() != 4) return std::nullopt;
    std::array<float, 4> v{};
    for (int i = 0; i < 4; ++i) {
      auto item = incremental::resolve(edit, rect->getArrayItem(i));
      if (!item) return std::nullopt;
      auto f = doc::as_f32(*item);
      if (!f) return std::nullopt;
      v[static_cast<std::size_t>(i)] = *f;
    }
    // Opposite corners may be stored in either order: [100 200 50 120] comes out as 50, 120, 100,
    // 200.
    return PdfRect{std::fmin(v[0], v[2]), std::fmin(v[1], v[3]), std::fmax(v[0], v[2]),
                   std::fmax(v[1], v[3])};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The generation is fixed at 0, so the number must belong to an object of generation 0.
void append_reference(PdfDocument& doc, QPDFObjectHandle array, std::uint32_t number) {
  array.appendItem(doc.pdf().getObject(QPDFObjGen(static_cast<int>(number), 0)));
}

}  // namespace zv::annotate
