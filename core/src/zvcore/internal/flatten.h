// The steps of flattening over a loaded document, for the tests and for
// other tools that walk a form the same way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zvcore/doc.h"
#include "zvcore/tools/flatten.h"

namespace zv::flatten {

// The interactive form: a copy of its dictionary, and the reference through
// which the catalog reaches it (none when the catalog holds it directly).
struct AcroFormLocation {
  QPDFObjectHandle dict;
  std::optional<ObjectRef> ref;
};

// One terminal field as flattening collects it.
struct FlattenField {
  // Partial names of the field and its ancestors joined by ".".
  std::string full_name;
  // Its widget annotations in /Kids order; the field itself when it has no
  // kids.
  std::vector<ObjectRef> widgets;
  // The name its /V holds (without slash), or its nearest ancestor's.
  std::optional<std::string> value_name;
  ObjectRef object;
  // The field whose /Kids listed this one; none at the top of the form.
  std::optional<ObjectRef> parent;
};

std::optional<AcroFormLocation> find_acroform(PdfDocument& doc);
// Depth first in /Fields and /Kids order; fields below depth 32, fields
// met a second time and items that are no references are left out.
std::vector<FlattenField> terminal_fields(PdfDocument& doc, QPDFObjectHandle acroform);
void visit_field(PdfDocument& doc, QPDFObjectHandle item, const std::string& parent_name,
                 const std::optional<std::string>& value_name, std::uint8_t depth,
                 std::optional<ObjectRef> parent, std::set<ObjectRef>& visited,
                 std::vector<FlattenField>& out);

// What the normal appearance of an annotation gives to draw.
struct NormalAppearance {
  enum class Kind : std::uint8_t {
    // No usable appearance: the annotation cannot be drawn.
    Missing,
    // The annotation is in a state its appearance has no stream for (a box
    // that is off, with only an on appearance): it shows nothing.
    Blank,
    Stream,
  };
  Kind kind = Kind::Missing;
  ObjectRef stream;
};
NormalAppearance normal_appearance(PdfDocument& doc, QPDFObjectHandle annot,
                                   const std::optional<std::string>& value_name);

// The annotation's /Rect as x, y, width, height (lower-left corner).
std::optional<std::array<float, 4>> annotation_box(PdfDocument& doc, QPDFObjectHandle annot);

// Takes the given annotations out of the page's /Annots. A page whose
// /Annots is an array object that other pages list too (shared) gets a direct
// array of its own, so that the other pages keep theirs.
Status remove_page_annots(PdfDocument& doc, ObjectRef page, const std::set<ObjectRef>& remove,
                          bool shared);

// Sets key to a direct array without the references to ref, when key holds a
// direct array.
void remove_reference(QPDFObjectHandle dict, std::string_view key, ObjectRef ref);
// The same for several references at once.
void remove_references(QPDFObjectHandle dict, std::string_view key,
                       const std::set<ObjectRef>& refs);

}  // namespace zv::flatten
