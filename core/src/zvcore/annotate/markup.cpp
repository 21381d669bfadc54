// Creating markup (highlight, underline, strikeout), note and ink
// annotations, and the pieces every created annotation shares: the common
// dictionary head, the appearance stream and the placing on the page.
//
// Requests come in page view coordinates; annotations and their appearances
// are written in user space, so an appearance's /BBox is the annotation's
// /Rect and it needs no /Matrix.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include "zvcore/annotate.h"
#include "zvcore/fonts.h"

namespace zv::annotate {
namespace {

using doc::Operand;
using doc::Operation;

constexpr std::size_t kMaxMarkupRects = 10000;
constexpr std::size_t kMaxInkPoints = 100000;
constexpr std::size_t kMaxNoteBytes = 100000;
// Side of the square note icon, in view units.
constexpr float kNoteSize = 24;
constexpr float kMaxInkWidth = 50;

// Counts every annotation dictionary made by this process, so that two made
// in the same nanosecond still get different names.
std::atomic<std::uint64_t> g_names{0};

CoreError invalid(std::string message) {
  return CoreError::invalid_argument(std::move(message));
}

bool finite(const Colour& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b);
}

// std::clamp lets a NaN through, so the create functions call finite() on the colour first.
float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// The operator decides what is coloured: "rg" sets the fill colour and "RG" the stroke colour.
Operation colour_op(std::string op, float r, float g, float b) {
  return {std::move(op), {Operand::real(r), Operand::real(g), Operand::real(b)}};
}

Operation point_op(std::string op, Point p) {
  return {std::move(op), {Operand::real(p.x), Operand::real(p.y)}};
}

// "zv-" + nanoseconds since 1970 in hexadecimal + "-" + the counter.
std::string unique_name() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  char hex[32];
  // A clock set before 1970 gives 0 here; the counter still keeps the names of this process apart.
  std::snprintf(hex, sizeof hex, "%llx", ns > 0 ? static_cast<unsigned long long>(ns) : 0ull);
  // Relaxed order is enough: only the uniqueness of the number matters, and no other data is
  // published through it.
  const std::uint64_t n = g_names.fetch_add(1, std::memory_order_relaxed);
  return "zv-" + std::string(hex) + "-" + std::to_string(n);
}

// The smallest and largest coordinates seen; a NaN never wins.
struct Bounds {
  // The limits start inside out, so the first point replaces all four. Without any point rect()
  // would be infinite, so each user adds at least one.
  float x0 = std::numeric_limits<float>::infinity();
  float y0 = std::numeric_limits<float>::infinity();
  float x1 = -std::numeric_limits<float>::infinity();
  float y1 = -std::numeric_limits<float>::infinity();

  // Widens the box by grow on every side of the point: (10, 20) with grow 2 covers 8 to 12 and 18
  // to 22. std::fmin and std::fmax return the other operand when one is NaN.
  void add(Point p, float grow = 0) {
    x0 = std::fmin(x0, p.x - grow);
    y0 = std::fmin(y0, p.y - grow);
    x1 = std::fmax(x1, p.x + grow);
    y1 = std::fmax(y1, p.y + grow);
  }
  PdfRect rect() const { return {x0, y0, x1, y1}; }
};

// Stops at the first value that checked_real refuses, so no partly filled array gets out.
Result<QPDFObjectHandle> real_array(std::span<const float> values) {
  auto out = QPDFObjectHandle::newArray();
  for (float v : values) {
    auto r = doc::checked_real(v);
    if (!r) return fail(r.error());
    out.appendItem(*r);
  }
  return out;
}

Result<QPDFObjectHandle> rect_array(const PdfRect& r) {
  const float v[] = {r.x0, r.y0, r.x1, r.y1};
  return real_array(v);
}

// Adds the finished annotation dictionary with /AP to the edit and places it.
Status finish(incremental::IncrementalEdit& edit, ObjectRef page, QPDFObjectHandle dict,
              ObjectRef appearance) {
  auto ap = QPDFObjectHandle::newDictionary();
  // The appearance is a stream, which PDF allows only as an indirect object, so /N holds a
  // reference to it.
  ap.replaceKey("/N", edit.base.pdf().getObject(appearance.objgen()));
  dict.replaceKey("/AP", ap);
  const ObjectRef annot = doc::add_object(edit.base, dict);
  return place_annotation(edit, page, annot);
}

}  // namespace

// Page numbers start at 1. Zero is refused first, because page - 1 would wrap round to a huge
// index.
Result<ObjectRef> page_ref(const incremental::IncrementalEdit& edit, std::uint32_t page) {
  if (page == 0 || page > edit.pages.size()) {
    return fail(invalid("la página " + std::to_string(page) + " no existe (el documento tiene " +
                        std::to_string(edit.pages.size()) + ")"));
  }
  return edit.pages[page - 1];
}

// Turning the page or flipping the y axis can make either corner the lower one, so the two mapped
// corners go through Bounds, which sorts them. Two opposite corners are enough because pages turn
// in steps of 90 degrees.
PdfRect pdf_rect(const ViewRect& rect, const PageGeometry& page) {
  Bounds b;
  b.add(pdf_point(rect.x, rect.y, page));
  b.add(pdf_point(rect.x + rect.width, rect.y + rect.height, page));
  return b.rect();
}

// Builds the keys common to the created annotations as a direct dictionary that belongs to no page
// yet. The caller adds the keys of its subtype and /AP, then adds the object and places it.
Result<QPDFObjectHandle> base_annotation_dict(PdfDocument& doc, std::string_view subtype,
                                              const PdfRect& rect, const Colour& colour,
                                              ObjectRef page, int flags) {
  auto rect_value = rect_array(rect);
  if (!rect_value) return fail(rect_value.error());
  // Clamped here as well, since callers pass the colour as it came in the request.
  const float c[] = {clamp01(colour.r), clamp01(colour.g), clamp01(colour.b)};
  auto colour_value = real_array(c);
  if (!colour_value) return fail(colour_value.error());
  auto dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/" + std::string(subtype)));
  dict.replaceKey("/Rect", *rect_value);
  dict.replaceKey("/C", *colour_value);
  dict.replaceKey("/F", QPDFObjectHandle::newInteger(flags));
  // A reference to the page object, not a copy of its dictionary.
  dict.replaceKey("/P", doc.pdf().getObject(page.objgen()));
  dict.replaceKey("/M", pdf_date_now());
  dict.replaceKey("/CreationDate", pdf_date_now());
  dict.replaceKey("/NM", QPDFObjectHandle::newString(unique_name()));
  return dict;
}

// Encodes the operators into a compressed form XObject and returns its reference for /AP.
// Operators and box are checked before the stream is made, so a number that cannot be written
// leaves no stray object behind. The operators must already be in user space.
Result<ObjectRef> appearance_xobject(incremental::IncrementalEdit& edit, const PdfRect& bbox,
                                     std::span<const doc::Operation> ops,
                                     QPDFObjectHandle resources) {
  auto content = doc::checked_encode_operations(ops);
  if (!content) return fail(content.error());
  auto box = rect_array(bbox);
  if (!box) return fail(box.error());
  try {
    auto stream =
        fonts::compressed_stream(edit.base, std::string(content->begin(), content->end()));
    // The caller needs an object number to refer to, so a direct stream is made indirect.
    if (!stream.isIndirect()) stream = edit.base.pdf().makeIndirectObject(stream);
    // The handle shares the stream's own dictionary, so the keys set below land in the stream.
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/FormType", QPDFObjectHandle::newInteger(1));
    dict.replaceKey("/BBox", *box);
    dict.replaceKey("/Resources", resources);
    return ObjectRef::of(stream);
  } catch (const std::exception& e) {
    return fail(error::from_io_error(e));
  }
}

// The last step for each created annotation, free text included: it appends a reference to the
// page's /Annots. Until this succeeds the page does not show the annotation, even if its objects
// are already in the edit.
Status place_annotation(incremental::IncrementalEdit& edit, ObjectRef page, ObjectRef annot) {
  auto annots = incremental::own_page_annots(edit, page);
  if (!annots) return fail(annots.error());
  try {
    append_reference(edit.base, *annots, annot.number);
    return {};
  } catch (const std::exception& e) {
    return fail(error::from_io_error(e));
  }
}

// Turns the marked text lines into one annotation. Each usable rectangle adds four corners to
// /QuadPoints and either a filled box or a stroked line to the appearance, while Bounds gathers
// the /Rect that has to enclose them all.
Status create_annotation(incremental::IncrementalEdit& edit, const AddMarkup& request) {
  auto page = page_ref(edit, request.page);
  if (!page) return fail(page.error());
  const PageGeometry g = doc::page_geometry(edit.base, *page);
  if (!finite(request.colour)) return fail(invalid("color no válido"));
  // Only the upper end is tested, so the cast below relies on the markup kinds coming first in
  // AnnotKind, with StrikeOut as the last of them.
  if (request.kind > static_cast<std::uint8_t>(AnnotKind::StrikeOut)) {
    return fail(invalid("tipo de marcado no válido"));
  }
  const auto kind = static_cast<AnnotKind>(request.kind);

  // Rectangles that are not finite, or are 0.5 or less in either direction, are dropped quietly;
  // the request fails only if none is left.
  std::vector<ViewRect> rects;
  for (const ViewRect& r : request.rects) {
    // A corner that is not finite maps nowhere, like a size that is not.
    if (std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
        std::isfinite(r.height) && r.width > 0.5f && r.height > 0.5f) {
      rects.push_back(r);
    }
  }
  if (rects.empty()) return fail(invalid("el marcado necesita al menos una línea"));
  // Counted after the filter, so dropped rectangles do not use up the limit.
  if (rects.size() > kMaxMarkupRects) {
    return fail(invalid("demasiadas líneas en el marcado (" + std::to_string(rects.size()) + ")"));
  }

  const Colour c{clamp01(request.colour.r), clamp01(request.colour.g), clamp01(request.colour.b)};
  const bool highlight = kind == AnnotKind::Highlight;
  std::vector<Operation> ops;
  // "q" and the closing "Q" keep the colour, line width and blend mode from leaking out of the
  // drawing.
  ops.push_back({"q", {}});
  if (highlight) {
    // The name has to match the /ExtGState entry put into the resources below.
    ops.push_back({"gs", {Operand::name("GS0")}});
    ops.push_back(colour_op("rg", c.r, c.g, c.b));
  } else {
    ops.push_back(colour_op("RG", c.r, c.g, c.b));
  }
  std::vector<float> quads;
  // Four corners of two numbers each.
  quads.reserve(rects.size() * 8);
  Bounds bounds;
  for (const ViewRect& r : rects) {
    // Each corner is mapped on its own, so on a turned page "top left" remains the top left corner
    // as the reader sees it.
    const Point tl = pdf_point(r.x, r.y, g);
    const Point tr = pdf_point(r.x + r.width, r.y, g);
    const Point bl = pdf_point(r.x, r.y + r.height, g);
    const Point br = pdf_point(r.x + r.width, r.y + r.height, g);
    // Left to right along the top and then along the bottom: the order viewers use in practice for
    // /QuadPoints.
    for (Point p : {tl, tr, bl, br}) {
      quads.push_back(p.x);
      quads.push_back(p.y);
      bounds.add(p);
    }
    if (highlight) {
      // The path goes round the edge, so the bottom corners come in the opposite order to the
      // quad; taking the quad's order would make the outline cross itself.
      ops.push_back(point_op("m", tl));
      ops.push_back(point_op("l", tr));
      ops.push_back(point_op("l", br));
      ops.push_back(point_op("l", bl));
      ops.push_back({"h", {}});
      ops.push_back({"f", {}});
    } else {
      // The thickness follows the line height: 14 gives 1, and anything below 7 stays at 0.5.
      const float t = std::fmax(r.height / 14, 0.5f);
      // With r.y = 100 and a height of 14, t is 1 and an underline runs at 112.5, a strikeout at
      // 107.7. Both are view positions and are mapped afterwards.
      const float line_y =
          kind == AnnotKind::Underline ? r.y + r.height - 1.5f * t : r.y + 0.55f * r.height;
      const Point s = pdf_point(r.x, line_y, g);
      const Point e = pdf_point(r.x + r.width, line_y, g);
      // The stroke reaches t / 2 to each side of its path; growing by t keeps it clear of the
      // /BBox, which clips.
      bounds.add(s, t);
      bounds.add(e, t);
      ops.push_back({"w", {Operand::real(t)}});
      ops.push_back(point_op("m", s));
      ops.push_back(point_op("l", e));
      ops.push_back({"S", {}});
    }
  }
  ops.push_back({"Q", {}});

  auto resources = QPDFObjectHandle::newDictionary();
  if (highlight) {
    auto gs0 = QPDFObjectHandle::newDictionary();
    gs0.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
    // Multiply darkens what lies below instead of covering it, so the text stays readable under
    // the highlight.
    gs0.replaceKey("/BM", QPDFObjectHandle::newName("/Multiply"));
    auto ext = QPDFObjectHandle::newDictionary();
    ext.replaceKey("/GS0", gs0);
    resources.replaceKey("/ExtGState", ext);
  }
  const PdfRect rect = bounds.rect();
  auto appearance = appearance_xobject(edit, rect, ops, resources);
  if (!appearance) return fail(appearance.error());
  // Flag 4 is Print: without it the annotation would show on screen but not on paper.
  auto dict = base_annotation_dict(edit.base, subtype_name(kind), rect, request.colour, *page, 4);
  if (!dict) return fail(dict.error());
  auto quad_points = real_array(quads);
  if (!quad_points) return fail(quad_points.error());
  dict->replaceKey("/QuadPoints", *quad_points);
  return finish(edit, *page, *dict, *appearance);
}

// Places a fixed-size icon whose top left corner in the view is the requested point. Empty text is
// accepted, unlike in a free-text annotation.
Status create_annotation(incremental::IncrementalEdit& edit, const AddNote& request) {
  auto page = page_ref(edit, request.page);
  if (!page) return fail(page.error());
  const PageGeometry g = doc::page_geometry(edit.base, *page);
  if (!finite(request.colour)) return fail(invalid("color no válido"));
  if (!std::isfinite(request.x) || !std::isfinite(request.y) ||
      request.text.size() > kMaxNoteBytes) {
    return fail(invalid("nota no válida"));
  }

  const PdfRect rect = pdf_rect({request.x, request.y, kNoteSize, kNoteSize}, g);
  const float x0 = rect.x0, y0 = rect.y0;
  // The icon is measured from the shorter side, so it fits even if the mapped rectangle is not
  // square.
  const float s = std::fmin(rect.x1 - rect.x0, rect.y1 - rect.y0);
  const Colour& c = request.colour;
  // Offsets count from the lower left corner in user space, where y grows upwards.
  const auto at = [&](float fx, float fy) { return Point{x0 + fx, y0 + fy}; };
  // A speech bubble: body, tail and three lines of text. With s = 24 the body spans 6 to 22.8 in
  // height and the tail goes down to 1.5. The inset of 1.5 keeps the outline, 1 wide, inside the
  // /BBox. The outline is the fill colour at 55 per cent.
  std::vector<Operation> ops = {
      {"q", {}},
      colour_op("rg", clamp01(c.r), clamp01(c.g), clamp01(c.b)),
      colour_op("RG", clamp01(0.55f * c.r), clamp01(0.55f * c.g), clamp01(0.55f * c.b)),
      {"w", {Operand::integer(1)}},
      {"re",
       {Operand::real(x0 + 1.5f), Operand::real(y0 + 0.25f * s), Operand::real(s - 3),
        Operand::real(0.7f * s)}},
      {"B", {}},
      point_op("m", at(0.3f * s, 0.25f * s)),
      point_op("l", at(0.3f * s, 1.5f)),
      point_op("l", at(0.5f * s, 0.25f * s)),
      {"B", {}},
      point_op("m", at(0.22f * s, 0.75f * s)),
      point_op("l", at(0.78f * s, 0.75f * s)),
      point_op("m", at(0.22f * s, 0.6f * s)),
      point_op("l", at(0.78f * s, 0.6f * s)),
      point_op("m", at(0.22f * s, 0.45f * s)),
      point_op("l", at(0.78f * s, 0.45f * s)),
      {"S", {}},
      {"Q", {}},
  };
  auto appearance = appearance_xobject(edit, rect, ops, QPDFObjectHandle::newDictionary());
  if (!appearance) return fail(appearance.error());
  // 20 is Print (4) plus NoRotate (16), so the icon does not turn with the page.
  auto dict = base_annotation_dict(edit.base, "Text", rect, c, *page, 20);
  if (!dict) return fail(dict.error());
  // Names the standard icon for viewers that draw their own instead of using /AP.
  dict->replaceKey("/Name", QPDFObjectHandle::newName("/Comment"));
  dict->replaceKey("/Contents", text_string_object(request.text));
  return finish(edit, *page, *dict, *appearance);
}

// Writes the strokes twice from the same mapped points: as operators in the appearance and as
// coordinates in /InkList, so a viewer that redraws the ink gets the same shape.
Status create_annotation(incremental::IncrementalEdit& edit, const AddInk& request) {
  auto page = page_ref(edit, request.page);
  if (!page) return fail(page.error());
  const PageGeometry g = doc::page_geometry(edit.base, *page);
  if (!finite(request.colour)) return fail(invalid("color no válido"));
  std::size_t points = 0;
  // Counts the points as received, before unusable ones are dropped, so the limit also bounds the
  // work of the filter.
  for (const auto& stroke : request.strokes) points += stroke.size();
  // The finite test is needed for NaN, which would pass both comparisons.
  if (!std::isfinite(request.width) || request.width <= 0 || request.width > kMaxInkWidth ||
      points > kMaxInkPoints) {
    return fail(invalid("dibujo no válido"));
  }
  // Each stroke that comes back has at least two finite points, so it has something to draw and
  // Bounds is never left empty.
  const auto strokes = first_drawable_stroke(request.strokes);
  if (strokes.empty()) return fail(invalid("el dibujo necesita al menos un trazo"));

  const Colour& c = request.colour;
  std::vector<Operation> ops = {
      {"q", {}},
      colour_op("RG", clamp01(c.r), clamp01(c.g), clamp01(c.b)),
      {"w", {Operand::real(request.width)}},
      {"J", {Operand::integer(1)}},
      {"j", {Operand::integer(1)}},
  };
  auto ink_list = QPDFObjectHandle::newArray();
  Bounds bounds;
  for (const Stroke& stroke : strokes) {
    std::vector<float> coords;
    coords.reserve(stroke.size() * 2);
    for (std::size_t i = 0; i < stroke.size(); ++i) {
      const Point p = pdf_point(stroke[i].first, stroke[i].second, g);
      coords.push_back(p.x);
      coords.push_back(p.y);
      // The ink reaches only half its width from the path, so this leaves a margin: width 4 at x =
      // 10 inks up to 12 and the box goes to 14.
      bounds.add(p, request.width);
      // The first point opens a new subpath; starting with "l" would join it to nothing, or to the
      // stroke before.
      ops.push_back(point_op(i == 0 ? "m" : "l", p));
    }
    ops.push_back({"S", {}});
    auto list = real_array(coords);
    if (!list) return fail(list.error());
    ink_list.appendItem(*list);
  }
  ops.push_back({"Q", {}});

  const PdfRect rect = bounds.rect();
  auto appearance = appearance_xobject(edit, rect, ops, QPDFObjectHandle::newDictionary());
  if (!appearance) return fail(appearance.error());
  auto dict = base_annotation_dict(edit.base, "Ink", rect, c, *page, 4);
  if (!dict) return fail(dict.error());
  auto width = doc::checked_real(request.width);
  if (!width) return fail(width.error());
  // Holds the line width for viewers that redraw from /InkList, which has only coordinates.
  auto border = QPDFObjectHandle::newDictionary();
  border.replaceKey("/W", *width);
  dict->replaceKey("/InkList", ink_list);
  dict->replaceKey("/BS", border);
  return finish(edit, *page, *dict, *appearance);
}

}  // namespace zv::annotate
