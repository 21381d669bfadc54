// Annotations: page view coordinates, access to a page's annotations, and
// the PDF text and date values written into them.
//
// The document view works in page view coordinates: points (f32) from the
// top-left corner of the page's visible box as displayed after its rotation,
// x to the right, y downward; a rectangle is (x, y, width, height) with (x, y)
// its top-left corner. Annotations are addressed by 1-based page number and
// index in the page's /Annots array, never by object number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zvcore/doc.h"
#include "zvcore/doc/incremental.h"

namespace zv::annotate {

using StrokePoint = std::pair<float, float>;
using Stroke = std::vector<StrokePoint>;

// The strokes that keep at least two finite points, each without its
// non-finite points, in order.
std::vector<Stroke> first_drawable_stroke(const std::vector<Stroke>& strokes);

// ---- page view coordinates ------------------------------------------------

// A rectangle in page view coordinates; width and height never negative.
struct ViewRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// A rectangle in PDF user space, normalised: x0 <= x1, y0 <= y1.
struct PdfRect {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
};

struct Point {
  float x = 0;
  float y = 0;
};

// PDF rectangle to page view rectangle for a page's visible box and rotation
// (doc::page_geometry). A rotation other than 90, 180, 270 counts as 0.
ViewRect view_rect(const PdfRect& rect, const PageGeometry& page);
// Page view point to PDF user space; the inverse of view_rect's mapping.
Point pdf_point(float vx, float vy, const PageGeometry& page);
// Page view offset to PDF offset: pdf_point(dx, dy) - pdf_point(0, 0).
Point pdf_delta(float dx, float dy, const PageGeometry& page);

// ---- annotation kinds and access ----------------------------------------

// The kinds the document view can edit; the values are part of the
// interface.
enum class AnnotKind : std::uint8_t {
  Highlight = 0,
  Underline = 1,
  StrikeOut = 2,
  Note = 3,
  FreeText = 4,
  Ink = 5,
};
// The kind byte of an annotation without a kind.
inline constexpr std::uint8_t kNoKind = 255;

// The kind of a /Subtype name (without slash); exact and case-sensitive.
std::optional<AnnotKind> annotation_kind(std::string_view subtype);
// The /Subtype name of a kind, without slash.
std::string_view subtype_name(AnnotKind kind);

// The /Annots item at index, as stored (not resolved). InvalidArgument
// "no hay anotación {index} en la página" past the end.
Result<QPDFObjectHandle> annotation_entry(incremental::IncrementalEdit& edit, ObjectRef page,
                                          std::uint64_t index);

struct EditableAnnotation {
  AnnotKind kind = AnnotKind::Highlight;
  QPDFObjectHandle dict;  // a copy
};
// The gate of every move, retext and delete: the item must resolve to a
// dictionary (Parse "la anotación no es un diccionario"), of a kind
// (InvalidArgument "esa anotación no se puede cambiar desde aquí"), without
// the Locked flag 128 in an integer /F (InvalidArgument "la anotación está
// bloqueada").
Result<EditableAnnotation> editable_annotation(incremental::IncrementalEdit& edit, ObjectRef page,
                                               std::uint64_t index);

// /Rect as four numbers (references followed), normalised; none otherwise.
std::optional<PdfRect> annotation_rect(incremental::IncrementalEdit& edit, QPDFObjectHandle dict);

// Appends a reference to (number, 0) of the document to an array.
void append_reference(PdfDocument& doc, QPDFObjectHandle array, std::uint32_t number);

// Whether /F is an integer with the Locked bit (128).
bool is_locked(QPDFObjectHandle dict);

// ---- text and date values -------------------------------------------------

// A literal string of the text's bytes when every character is printable
// ASCII, tab, line feed or carriage return; else FE FF and UTF-16BE (written
// in hexadecimal form).
QPDFObjectHandle text_string_object(std::string_view text);
// A string object decoded as a PDF text string (UTF-8 out); none otherwise.
std::optional<std::string> string_object_text(QPDFObjectHandle obj);
// "D:YYYYMMDDHHmmSSZ" for the current UTC time, as a literal string.
QPDFObjectHandle pdf_date_now();

}  // namespace zv::annotate
