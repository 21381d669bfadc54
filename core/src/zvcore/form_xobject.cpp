/*
 * Turns pages and annotation appearances into Form XObjects and places such forms on pages.
 * Wrapping runs through wrap_page, which reads the page's box, rotation, content and resources and
 * gives them to make_form to build one stream; a page of another document has its resources copied
 * into the target first. Placing runs through place, which prepares the page's resources,
 * registers the form under a name and then adds the drawing operators before or after the existing
 * content. Appearances are fitted to a rectangle by appearance_placement, both when one is placed
 * alone and when a page's printed annotations are baked into its form. Exceptions from the PDF
 * library become Result or Status failures, or make the annotation at hand be skipped.
 */
#include "zvcore/form_xobject.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "zvcore/doc/keys.h"

namespace zv::form_xobject {
namespace {

// Stands in for a /MediaBox that finite_rect cannot read, so page_frame has a box to work with
// even then.
constexpr std::array<float, 4> kDefaultMediaBox{0, 0, 595, 842};

std::string describe(ObjectRef r) {
  return "el objeto " + std::to_string(r.number) + " " + std::to_string(r.generation);
}

// A box whose numbers do not fit a 32-bit float cannot be written back as
// PDF numbers; it counts as unreadable.
std::optional<std::array<float, 4>> finite_rect(PdfDocument& doc, ObjectRef page,
                                                std::string_view key) {
  // One infinite or NaN number rejects the whole box, and page_frame then falls back to its
  // default or to the media box.
  auto rect = doc::page_rect(doc, page, key);
  if (!rect) return std::nullopt;
  for (float v : *rect) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return rect;
}

// Flate data only when it saves more than 19 bytes.
std::optional<std::string> worth_compressing(const std::string& data) {
  // compressBound gives the worst-case size, so the buffer is large enough before the real length
  // is known; compress2 then overwrites size with that length.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    // A zlib failure is not an error for the caller: make_form just stores the content
    // uncompressed.
    return std::nullopt;
  }
  // With 1000 bytes of input, 980 compressed bytes are kept (999 < 1000), but 981 are not (1000 >=
  // 1000). Very short content therefore stays plain.
  if (size + 19 >= data.size()) return std::nullopt;
  out.resize(size);
  return out;
}

QPDFObjectHandle real_array(std::initializer_list<float> values) {
  auto a = QPDFObjectHandle::newArray();
  for (float v : values) a.appendItem(doc::real(v));
  return a;
}

// The smallest and largest x and y of a box's four corners under the
// matrix a b c d e f (x' = a·x + c·y + e, y' = b·x + d·y + f).
struct Bounds {
  // The bounds start inside out, so the first finite corner replaces all four values.
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  bool finite = true;
};

// All four corners are needed because a rotation or skew can move a different corner to each
// extreme. The box may also list its corners in either order, since min and max sort them out.
Bounds transformed_bounds(const Box& box, const std::array<float, 6>& m) {
  Bounds out;
  const float xs[] = {box[0], box[2], box[0], box[2]};
  const float ys[] = {box[1], box[1], box[3], box[3]};
  for (int i = 0; i < 4; ++i) {
    const float x = m[0] * xs[i] + m[2] * ys[i] + m[4];
    const float y = m[1] * xs[i] + m[3] * ys[i] + m[5];
    // std::min and std::max keep the old value when the new one is NaN, so a bad corner could
    // vanish from the bounds unnoticed; this flag records it separately.
    out.finite = out.finite && std::isfinite(x) && std::isfinite(y);
    out.min_x = std::min(out.min_x, x);
    out.max_x = std::max(out.max_x, x);
    out.min_y = std::min(out.min_y, y);
    out.max_y = std::max(out.max_y, y);
  }
  return out;
}

// Builds the Form XObject in target from the page's joined content, with
// after drawn over it.
Result<PageXObject> make_form(PdfDocument& target, std::string joined, const Box& box,
                              std::int32_t rotation, QPDFObjectHandle resources,
                              std::string_view after) {
  // The box can come straight from the caller, so it is checked here, before its numbers are
  // written into /BBox and /Matrix.
  for (float v : box) {
    if (!std::isfinite(v)) {
      return fail(CoreError::invalid_argument("la caja de la página no es un número finito"));
    }
  }
  // The nesting is measured on the page's own bytes, before anything is added to them. The newline
  // keeps the last token of the page from running into the closing operators, and after follows
  // those, so the appearances are drawn once the page's content has been closed.
  const auto lines = doc::q_isolation(doc::q_nesting(joined));
  std::string content = lines.open;
  content += joined;
  content += '\n';
  content += lines.close;
  content += after;
  // The bytes now live in content; releasing this copy first keeps a large page from being held
  // twice while it is compressed.
  joined.clear();
  joined.shrink_to_fit();

  // /Rotate turns a page clockwise, so 90 maps (x, y) to (y, -x). A rotation other than 90, 180 or
  // 270 leaves the identity matrix.
  float a = 1, b = 0, c = 0, d = 1;
  switch (rotation) {
    case 90:
      a = 0, b = -1, c = 1, d = 0;
      break;
    case 180:
      a = -1, b = 0, c = 0, d = -1;
      break;
    case 270:
      a = 0, b = 1, c = -1, d = 0;
      break;
    default:
      break;
  }
  // The turn alone can push the box to negative coordinates; e and f move its lower-left corner
  // back to the origin. Box 10 20 110 220 turned by 90 spans x 20..220 and y -110..-10, so e is
  // -20, f is 110, and the reported size is 200 by 100.
  const Bounds bounds = transformed_bounds(box, {a, b, c, d, 0, 0});
  // -0 would be written "-0"; the translation of an origin box is plain 0.
  const float e = bounds.min_x == 0 ? 0.0f : -bounds.min_x;
  const float f = bounds.min_y == 0 ? 0.0f : -bounds.min_y;

  try {
    QPDF& pdf = target.pdf();
    auto compressed = worth_compressing(content);
    auto stream = QPDFObjectHandle::newStream(&pdf, compressed ? *compressed : content);
    // Creating a stream from data alone sets no /Filter, so compressed data is given again
    // together with its filter name; without that a reader would take the deflated bytes for
    // operators.
    if (compressed) {
      stream.replaceStreamData(*compressed, QPDFObjectHandle::newName("/FlateDecode"),
                               QPDFObjectHandle::newNull());
    }
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // /BBox is in the form's own space, before /Matrix applies, so it takes the unrotated box. It
    // also clips: page content outside the box does not show.
    dict.replaceKey("/BBox", real_array({box[0], box[1], box[2], box[3]}));
    dict.replaceKey("/Matrix", real_array({a, b, c, d, e, f}));
    dict.replaceKey("/Resources", resources);
    // The caller gets an object reference, so the stream must have an object number.
    if (!stream.isIndirect()) stream = pdf.makeIndirectObject(stream);
    return PageXObject{ObjectRef::of(stream), bounds.max_x - bounds.min_x,
                       bounds.max_y - bounds.min_y};
  } catch (const std::exception& e) {
    return fail(CoreError::write(std::string("no se pudo crear el XObject: ") + e.what()));
  }
}

// Copies a value of another document into base: indirect objects through
// the object model's foreign copy (which brings what they reach), direct
// containers item by item. A page tree node becomes null, as it does deeper
// inside a foreign copy: qpdf 11.3 fails half-way when asked to copy one
// and leaves base holding an uninitialised object that crashes its
// destructor.
QPDFObjectHandle import_value(QPDF& base, QPDFObjectHandle value) {
  // The test for a reference comes first because the container tests below also see through
  // references; a shared object would otherwise be expanded in place. qpdf remembers what it has
  // copied from a document, so pages that share a font also share its one copy in base.
  if (value.isIndirect()) {
    if (value.isPagesObject()) return QPDFObjectHandle::newNull();
    return base.copyForeignObject(value);
  }
  if (value.isArray()) {
    auto out = QPDFObjectHandle::newArray();
    for (const auto& item : value.getArrayAsVector()) out.appendItem(import_value(base, item));
    return out;
  }
  if (value.isDictionary()) {
    auto out = QPDFObjectHandle::newDictionary();
    for (const auto& key : value.getKeys()) {
      out.replaceKey(key, import_value(base, value.getKey(key)));
    }
    return out;
  }
  // Only direct scalars get here, since streams are always indirect in PDF. The copy gives base a
  // handle of its own.
  return value.shallowCopy();
}

bool finite(const Placement& p) {
  return std::isfinite(p.tx) && std::isfinite(p.ty) && std::isfinite(p.sx) && std::isfinite(p.sy);
}

constexpr std::string_view kNotStream = "la apariencia no es un stream: ";

// The placement that makes an appearance stream's transformed bounding box
// fill rect (lower-left x, lower-left y, width, height).
Result<Placement> appearance_placement(PdfDocument& doc, QPDFObjectHandle dict,
                                       const std::array<float, 4>& rect) {
  // number_array reads at least four numbers; a missing /Matrix, or one that cannot be read,
  // counts as the identity.
  auto bbox = number_array(doc, dict, "BBox", 4);
  if (!bbox) return fail(CoreError::parse("la apariencia no tiene una /BBox utilizable"));
  const auto m =
      number_array(doc, dict, "Matrix", 6).value_or(std::vector<float>{1, 0, 0, 1, 0, 0});

  const CoreError not_finite = CoreError::parse("la apariencia da una transformación no finita");
  const Bounds bounds = transformed_bounds({(*bbox)[0], (*bbox)[1], (*bbox)[2], (*bbox)[3]},
                                           {m[0], m[1], m[2], m[3], m[4], m[5]});
  if (!bounds.finite) return fail(not_finite);
  const float extent_x = bounds.max_x - bounds.min_x;
  const float extent_y = bounds.max_y - bounds.min_y;
  Placement p;
  // A box with no extent on an axis is drawn unscaled there, which avoids a division by zero.
  p.sx = extent_x > 0 ? rect[2] / extent_x : 1.0f;
  p.sy = extent_y > 0 ? rect[3] / extent_y : 1.0f;
  // Scaling also moves the lower-left corner, so its scaled position is subtracted. For bounds 10
  // 0 110 50 and a rect at 200 300 of size 50 by 50, sx is 0.5, sy is 1, tx is 200 - 10 * 0.5 =
  // 195 and ty is 300.
  p.tx = rect[0] - bounds.min_x * p.sx;
  p.ty = rect[1] - bounds.min_y * p.sy;
  // Finite bounds are not enough: dividing by a tiny extent can still overflow to infinity.
  if (!finite(p)) return fail(not_finite);
  return p;
}

// An appearance stream is drawn as a Form XObject; one that does not say so
// is made to.
Status mark_as_form(QPDFObjectHandle dict) {
  try {
    // The entries are added to the appearance's own dictionary in the document, not to a copy.
    // Existing values stay as they are, whatever they say.
    if (!dict.hasKey("/Type")) dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    if (!dict.hasKey("/Subtype")) dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    return {};
  } catch (const std::exception& e) {
    return fail(CoreError::parse(std::string(kNotStream) + e.what()));
  }
}

struct AppearanceDraw {
  QPDFObjectHandle appearance;  // an indirect stream
  Placement placement;
};

// PDF counts annotation flag bits from 1, so bit 2 is 1 << 1. An /F of 4 prints, 6 is hidden and
// 36 is not viewed.
constexpr long long kHidden = 1 << 1;
constexpr long long kPrint = 1 << 2;
constexpr long long kNoView = 1 << 5;

// The normal appearance of every annotation of the page that a viewer shows
// and prints (not Hidden, not NoView, Print set; no Popup, no Link), with
// the placement that puts it on its /Rect. Annotations whose appearance
// cannot be drawn are passed over: they would not show anywhere else either.
std::vector<AppearanceDraw> printed_appearances(PdfDocument& doc, ObjectRef page) {
  std::vector<AppearanceDraw> out;
  for (const auto& item : doc::page_annots(doc, page)) {
    try {
      auto annot = doc::resolve(doc, item);
      if (!annot || !annot->isDictionary()) continue;
      auto subtype = annot->getKey("/Subtype");
      if (subtype.isNameAndEquals("/Popup") || subtype.isNameAndEquals("/Link")) continue;
      auto flags = doc::resolve(doc, annot->getKey("/F"));
      // A missing or non-integer /F counts as 0, which leaves Print unset, so such an annotation
      // is skipped.
      const long long f = flags && flags->isInteger() ? flags->getIntValue() : 0;
      if ((f & kHidden) || (f & kNoView) || !(f & kPrint)) continue;
      auto ap = doc::get_dict(doc, *annot, "AP");
      if (!ap) continue;
      auto normal = doc::resolve(doc, ap->getKey("/N"));
      // /N is either the stream itself or a dictionary of streams keyed by state, as for the on
      // and off looks of a check box. isDictionary is false for a stream, so the two cases do not
      // mix.
      if (normal && normal->isDictionary()) {
        // One appearance per state, chosen by /AS.
        auto state = annot->getKey("/AS");
        // Without a usable /AS there is no telling which state applies, so nothing is drawn
        // instead of picking one.
        if (!state.isName() || !normal->hasKey(state.getName())) continue;
        normal = doc::resolve(doc, normal->getKey(state.getName()));
      }
      // The stream is later listed under /XObject by reference, so it must be an indirect object.
      if (!normal || !normal->isStream() || !normal->isIndirect()) continue;
      auto r = number_array(doc, *annot, "Rect", 4);
      if (!r) continue;
      // /Rect may name any two opposite corners, while appearance_placement wants a lower-left
      // corner and a size: 150 80 50 20 becomes 50 20 with size 100 by 60.
      const std::array<float, 4> rect{std::min((*r)[0], (*r)[2]), std::min((*r)[1], (*r)[3]),
                                      std::fabs((*r)[2] - (*r)[0]), std::fabs((*r)[3] - (*r)[1])};
      auto placement = appearance_placement(doc, normal->getDict(), rect);
      // The placement is worked out first, so an appearance that cannot be placed does not get its
      // dictionary changed.
      if (!placement || !mark_as_form(normal->getDict())) continue;
      out.push_back({*normal, *placement});
    } catch (const std::exception&) {
      // One broken annotation costs only itself; the rest of the page's annotations are still
      // collected.
      continue;
    }
  }
  return out;
}

// The page's resources with the appearances added to their /XObject under
// names of their own, and the content that draws them. The page's own
// dictionaries are copied, never changed: other pages may share them.
QPDFObjectHandle resources_with_appearances(PdfDocument& doc, QPDFObjectHandle resources,
                                            const std::vector<AppearanceDraw>& draws,
                                            std::string& content) {
  // The resources may be a reference, so they are resolved first; a value that is not a dictionary
  // is replaced by an empty one.
  auto found = doc::resolve(doc, resources);
  auto out =
      found && found->isDictionary() ? found->shallowCopy() : QPDFObjectHandle::newDictionary();
  auto listed = doc::get_dict(doc, out, "XObject");
  auto xobjects = listed ? *listed : QPDFObjectHandle::newDictionary();
  std::vector<doc::Operation> ops;
  // The counter runs on across the draws. If QuilletAnnot0 is already taken, the first draw gets
  // QuilletAnnot1 and the search for the second starts at 2.
  int n = 0;
  for (const auto& draw : draws) {
    std::string name;
    do {
      name = "QuilletAnnot" + std::to_string(n++);
    } while (xobjects.hasKey(doc::slash(name)));
    xobjects.replaceKey(doc::slash(name), draw.appearance);
    // No graphics state is named, so each appearance is drawn with the defaults and its own
    // settings.
    auto drawn = placement_operations(name, draw.placement, std::nullopt);
    ops.insert(ops.end(), drawn.begin(), drawn.end());
  }
  out.replaceKey("/XObject", xobjects);
  const Bytes encoded = doc::encode_operations(ops);
  // content is overwritten, not extended; wrap_page passes the result to make_form as the part
  // drawn after the page.
  content.assign(encoded.begin(), encoded.end());
  content += '\n';
  return out;
}

// Wraps page of source into a Form XObject of target; when the two differ,
// the page's resources are copied into target. With annotations, what the
// page's printed annotations show is drawn over its content.
Result<std::optional<PageXObject>> wrap_page(PdfDocument& target, PdfDocument& source,
                                             ObjectRef page, std::optional<Box> box,
                                             bool honour_rotation, bool annotations) {
  auto dict = doc::page_dict(source, page);
  if (!dict) return fail(dict.error());
  const PageFrame frame = page_frame(source, page);
  // A box given by the caller replaces the visible area of the page altogether; it is not
  // intersected with it.
  const Box used = box.value_or(Box{frame.visible_lower_left[0], frame.visible_lower_left[1],
                                    frame.visible_upper_right[0], frame.visible_upper_right[1]});
  const std::int32_t rotation = honour_rotation ? frame.rotation : 0;
  std::vector<QPDFObjectHandle> streams;
  try {
    streams = doc::page_content_streams(source, *dict);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  std::vector<AppearanceDraw> draws;
  if (annotations) draws = printed_appearances(source, page);
  // A page without content streams or drawable annotations gives an empty optional, which is a
  // success and not an error. With annotations alone a form is still built, around empty page
  // content.
  if (streams.empty() && draws.empty()) return std::optional<PageXObject>();
  auto joined = doc::joined_content(streams);
  if (!joined) return fail(joined.error());

  // A page that neither has nor inherits /Resources gets an empty dictionary, so the form still
  // carries the entry.
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  try {
    if (auto found = doc::inherited_attribute(source, page, "Resources")) {
      if (&target == &source) {
        // A direct dictionary is copied whole so that the two owners never
        // share one object; a reference stays a reference.
        resources = found->isIndirect() ? *found : found->shallowCopy();
      } else {
        resources = import_value(target.pdf(), *found);
      }
    }
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  std::string after;
  // The draws refer to streams of source and are listed without being imported. This holds because
  // the only caller that asks for annotations passes one document as both source and target; a new
  // caller with two documents would have to import them.
  if (!draws.empty()) {
    try {
      resources = resources_with_appearances(source, resources, draws, after);
    } catch (const std::exception& e) {
      return fail(error::from_pdf_error(e));
    }
  }
  auto form = make_form(target, std::move(*joined), used, rotation, resources, after);
  if (!form) return fail(form.error());
  return std::optional<PageXObject>(*form);
}

// Looks through nested arrays and dictionaries as well, because a single infinite or NaN number
// deep inside an operand has no PDF form. Operands of other kinds hold no floats to check and
// pass.
bool operand_finite(const doc::Operand& o) {
  if (const auto* f = std::get_if<float>(&o.value)) return std::isfinite(*f);
  if (const auto* a = std::get_if<doc::OperandArray>(&o.value)) {
    return std::all_of(a->begin(), a->end(), operand_finite);
  }
  if (const auto* d = std::get_if<doc::OperandDict>(&o.value)) {
    return std::all_of(d->begin(), d->end(),
                       [](const auto& kv) { return operand_finite(kv.second); });
  }
  return true;
}

bool operations_finite(std::span<const doc::Operation> ops) {
  return std::all_of(ops.begin(), ops.end(), [](const doc::Operation& op) {
    return std::all_of(op.operands.begin(), op.operands.end(), operand_finite);
  });
}

// Needs /Resources on the page itself: an inherited one is not looked up here, which is why place
// localizes the resources first. An entry already listed under the same name is replaced.
Status register_xobject(PdfDocument& doc, ObjectRef page, ObjectRef xobject,
                        std::string_view name) {
  const std::string prefix = "no se pudo registrar el XObject en la página: ";
  try {
    auto dict = doc::lookup(doc, page);
    if (!dict || !dict->isDictionary()) {
      return fail(CoreError::write(prefix + describe(page) + " no es una página"));
    }
    // Type queries and changes follow references: an indirect /Resources or
    // /XObject is changed where it lives.
    auto res = dict->getKey("/Resources");
    if (!res.isDictionary()) {
      return fail(CoreError::write(prefix + "/Resources no es un diccionario"));
    }
    if (!res.hasKey("/XObject")) res.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    auto xobjects = res.getKey("/XObject");
    if (!xobjects.isDictionary()) {
      return fail(CoreError::write(prefix + "/XObject no es un diccionario"));
    }
    xobjects.replaceKey(doc::slash(name), doc.pdf().getObject(xobject.objgen()));
    return {};
  } catch (const std::exception& e) {
    return fail(CoreError::write(prefix + e.what()));
  }
}

// The order matters: register_xobject needs the page's own resources, and the operators refer to
// the name it registers. With behind set the form is painted first and the existing content covers
// it.
Status place(PdfDocument& doc, ObjectRef page, ObjectRef xobject, std::string_view name,
             const Placement& placement, std::optional<std::string_view> gstate_name, bool behind) {
  if (auto st = doc::localize_page_resources(doc, page); !st) return st;
  if (auto st = register_xobject(doc, page, xobject, name); !st) return st;
  if (!finite(placement)) {
    // inf and NaN have no PDF number form.
    return fail(CoreError::write(
        "no se pudo añadir contenido a la página: la colocación no es un número finito"));
  }
  const auto ops = placement_operations(name, placement, gstate_name);
  if (behind) return prepend_page_content(doc, page, ops);
  return doc::append_page_content(doc, page, ops);
}

}  // namespace

PageFrame page_frame(PdfDocument& doc, ObjectRef page) {
  PageFrame frame;
  // The media box is the starting point; the crop box below takes over only when it can be read
  // and has an area.
  frame.media_box = finite_rect(doc, page, "MediaBox").value_or(kDefaultMediaBox);
  const auto& m = frame.media_box;
  frame.visible_lower_left = {m[0], m[1]};
  frame.visible_upper_right = {m[2], m[3]};
  if (auto crop = finite_rect(doc, page, "CropBox")) {
    const auto& c = *crop;
    // The crop corners may come in either order, so they are sorted first. A box of zero width or
    // height is ignored, since it would leave nothing visible.
    const float x0 = std::min(c[0], c[2]), x1 = std::max(c[0], c[2]);
    const float y0 = std::min(c[1], c[3]), y1 = std::max(c[1], c[3]);
    if (x1 - x0 > 0 && y1 - y0 > 0) {
      frame.visible_lower_left = {x0, y0};
      frame.visible_upper_right = {x1, y1};
    }
  }
  frame.rotation = static_cast<std::int32_t>(doc::page_rotation(doc, page));
  const float w = frame.visible_upper_right[0] - frame.visible_lower_left[0];
  const float h = frame.visible_upper_right[1] - frame.visible_lower_left[1];
  // A quarter turn swaps the sides: a visible area of 595 by 842 with rotation 90 is displayed as
  // 842 by 595. The visible corners themselves stay in unrotated page space.
  const bool turned = frame.rotation == 90 || frame.rotation == 270;
  frame.displayed_width = turned ? h : w;
  frame.displayed_height = turned ? w : h;
  return frame;
}

Result<std::optional<PageXObject>> page_as_xobject(PdfDocument& doc, ObjectRef page,
                                                   std::optional<Box> box, bool honour_rotation) {
  return wrap_page(doc, doc, page, box, honour_rotation, false);
}

Result<std::optional<PageXObject>> page_as_xobject_with_annotations(PdfDocument& doc,
                                                                    ObjectRef page,
                                                                    bool honour_rotation) {
  // No box is passed, so the form covers the page's visible area.
  return wrap_page(doc, doc, page, std::nullopt, honour_rotation, true);
}

Result<std::vector<std::optional<PageXObject>>> import_pages_as_xobjects(
    PdfDocument& base, PdfDocument& other, std::span<const std::uint32_t> page_numbers,
    std::optional<Box> box, bool honour_rotation) {
  // The page list is read once, so page numbers refer to the order of the page tree of other.
  PageMap pages;
  try {
    for (const auto& p : other.pdf().getAllPages()) pages.push_back(ObjectRef::of(p));
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  std::vector<std::optional<PageXObject>> out;
  out.reserve(page_numbers.size());
  for (std::uint32_t n : page_numbers) {
    // Page numbers start at 1, so 0 is refused before n - 1 could wrap around. The first bad
    // number fails the whole call.
    if (n == 0 || n > pages.size()) {
      return fail(
          CoreError::invalid_argument("la página " + std::to_string(n) + " no existe en el PDF"));
    }
    auto wrapped = wrap_page(base, other, pages[n - 1], box, honour_rotation, false);
    if (!wrapped) return fail(wrapped.error());
    // A page without content keeps its place as an empty optional, so entry i of the result
    // belongs to page_numbers[i]. A number given twice is wrapped twice.
    out.push_back(*wrapped);
  }
  return out;
}

std::vector<doc::Operation> placement_operations(std::string_view xobject_name,
                                                 const Placement& placement,
                                                 std::optional<std::string_view> gstate_name) {
  using doc::Operand;
  std::vector<doc::Operation> ops;
  // The q and Q pair keeps the scaling and the graphics state from leaking into whatever is drawn
  // next on the page.
  ops.push_back({"q", {}});
  // gs has to come before Do, because the form is painted with the state in force when it is
  // invoked.
  if (gstate_name) ops.push_back({"gs", {Operand::name(std::string(*gstate_name))}});
  // Scaling and translation only, with no skew or rotation: a point (x, y) of the form lands at
  // (sx * x + tx, sy * y + ty).
  ops.push_back(
      {"cm",
       {Operand::real(placement.sx), Operand::integer(0), Operand::integer(0),
        Operand::real(placement.sy), Operand::real(placement.tx), Operand::real(placement.ty)}});
  ops.push_back({"Do", {Operand::name(std::string(xobject_name))}});
  ops.push_back({"Q", {}});
  return ops;
}

Status place_xobject(PdfDocument& doc, ObjectRef page, ObjectRef xobject, std::string_view name,
                     const Placement& placement, std::optional<std::string_view> gstate_name) {
  return place(doc, page, xobject, name, placement, gstate_name, false);
}

Status place_xobject_behind(PdfDocument& doc, ObjectRef page, ObjectRef xobject,
                            std::string_view name, const Placement& placement,
                            std::optional<std::string_view> gstate_name) {
  return place(doc, page, xobject, name, placement, gstate_name, true);
}

Status prepend_page_content(PdfDocument& doc, ObjectRef page, std::span<const doc::Operation> ops) {
  // Checked before the page is looked up, so a refusal leaves the document as it was.
  if (!operations_finite(ops)) {
    return fail(
        CoreError::write("no se pudieron codificar las operaciones: un número no es finito"));
  }
  const Bytes data = doc::encode_operations(ops);
  try {
    auto dict = doc::lookup(doc, page);
    if (!dict || !dict->isDictionary()) {
      return fail(CoreError::write("página inválida: " + describe(page) + " no es una página"));
    }
    // The old items go into a new array behind the new stream. A contents array shared with
    // another page therefore keeps its items, and the streams themselves are reused, not copied.
    std::vector<QPDFObjectHandle> items;
    if (dict->hasKey("/Contents")) {
      auto contents = dict->getKey("/Contents");
      // An array, direct or behind a reference, gives its items; anything
      // else stays as the one previous item.
      if (contents.isArray()) {
        items = contents.getArrayAsVector();
      } else {
        items.push_back(contents);
      }
    }
    auto stream = QPDFObjectHandle::newStream(&doc.pdf(), std::string(data.begin(), data.end()));
    if (!stream.isIndirect()) stream = doc.pdf().makeIndirectObject(stream);
    auto array = QPDFObjectHandle::newArray();
    array.appendItem(stream);
    for (const auto& item : items) array.appendItem(item);
    dict->replaceKey("/Contents", array);
    return {};
  } catch (const std::exception& e) {
    return fail(
        CoreError::write(std::string("no se pudo añadir contenido a la página: ") + e.what()));
  }
}

Status appearance_to_xobject(PdfDocument& doc, ObjectRef page, ObjectRef appearance,
                             std::string_view name, const std::array<float, 4>& rect) {
  // The appearance is used in place, not copied, so the object the caller names becomes the
  // XObject listed on the page.
  auto ap = doc::lookup(doc, appearance);
  if (!ap)
    return fail(CoreError::parse(std::string(kNotStream) + describe(appearance) + " no existe"));
  if (!ap->isStream())
    return fail(CoreError::parse(std::string(kNotStream) + describe(appearance)));
  QPDFObjectHandle dict;
  try {
    dict = ap->getDict();
  } catch (const std::exception& e) {
    return fail(CoreError::parse(std::string(kNotStream) + e.what()));
  }
  auto placement = appearance_placement(doc, dict, rect);
  if (!placement) return fail(placement.error());
  // Runs after the placement is known, so an appearance without a usable /BBox is refused before
  // its dictionary is touched.
  if (auto st = mark_as_form(dict); !st) return st;
  return place_xobject(doc, page, appearance, name, *placement, std::nullopt);
}

// Reads the first n numbers of an array entry, following references for its items. A longer array
// is accepted and its extra items ignored; a shorter one, or one item that does not read as a
// number, gives nothing instead of a partial list. Callers can therefore index up to n - 1 without
// checking.
std::optional<std::vector<float>> number_array(PdfDocument& doc, QPDFObjectHandle dict,
                                               std::string_view key, std::size_t n) {
  auto items = doc::get_array(doc, dict, key);
  if (!items || items->size() < n) return std::nullopt;
  std::vector<float> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto item = doc::resolve(doc, (*items)[i]);
    if (!item) return std::nullopt;
    auto f = doc::as_f32(*item);
    if (!f) return std::nullopt;
    out.push_back(*f);
  }
  return out;
}

}  // namespace zv::form_xobject
