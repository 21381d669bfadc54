/*
 * Draws an image on one page as an XObject and adds a marker to the document's /Keywords.
 * add_visual_signature checks its arguments before parsing the PDF, then sign builds the image
 * object, gives the page its own resources, registers the image, appends the drawing operators,
 * marks the keywords and saves. The order matters: the name is picked once the resources are the
 * page's own, and the operators refer to the name just registered. shown_page only reads,
 * reporting a page's visible box and turn so that a caller can work out a placement.
 */
#include "zvcore/tools/visual_signature.h"

#include <cmath>

#include "zvcore/assembly/stamp.h"
#include "zvcore/images/images.h"
#include "zvcore/internal/visual_signature.h"
#include "zvcore/utf8.h"

namespace zv::visual_signature {
namespace {

using doc::Operand;
using doc::Operation;

// The code points with Unicode's White_Space property, so trim also removes a no-break space
// (0xA0) or an ideographic space (0x3000).
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u32string trim(std::u32string s) {
  // The second loop stops at b, so text made of white space alone gives an empty string.
  std::size_t b = 0, e = s.size();
  while (b < e && is_white_space(s[b])) ++b;
  while (e > b && is_white_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// One byte per character when all fit in Latin-1, else UTF-16BE with its
// byte order mark.
std::string keyword_bytes(std::string_view text) {
  const auto chars = utf8::decode(text);
  // One character above 0xFF switches the whole text: "é" (U+00E9) alone is written as the byte
  // E9, but adding "€" (U+20AC) sends both through text_string_bytes.
  bool latin1 = true;
  for (char32_t c : chars) latin1 = latin1 && c <= 0xFF;
  if (!latin1) return doc::text_string_bytes(text);
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) out.push_back(static_cast<char>(c));
  return out;
}

// Expects the page's resources to be its own already; in a shared dictionary the new name would
// appear on other pages too. The exceptions thrown inside are caught at the end and become write
// errors with a common prefix.
Status register_xobject(PdfDocument& doc, ObjectRef page, const std::string& name,
                        ObjectRef image) {
  try {
    auto dict = doc::page_dict(doc, page);
    if (!dict) return fail(dict.error());
    auto resources = doc::resolve(doc, dict->getKey("/Resources"));
    if (!resources || !resources->isDictionary())
      throw std::runtime_error("/Resources no es un diccionario");
    if (!resources->hasKey("/XObject"))
      resources->replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    // An indirect /XObject is followed to its dictionary, so the entry is added there and the
    // existing images keep their names.
    auto xobjects = doc::resolve(doc, resources->getKey("/XObject"));
    if (!xobjects || !xobjects->isDictionary())
      throw std::runtime_error("/XObject no es un diccionario");
    // getObject gives an indirect handle, so the dictionary stores a reference to the image, not a
    // copy.
    xobjects->replaceKey("/" + name, doc.pdf().getObject(image.objgen()));
    return {};
  } catch (const std::exception& e) {
    return fail(
        CoreError::write(std::string("no se pudo registrar la firma en la página: ") + e.what()));
  }
}

// The image's unit square onto the rectangle, upright on the page turned by
// the rotation: the image's bottom edge runs along the shown page's bottom.
std::vector<Operand> image_matrix(const SignaturePlacement& p) {
  // The remainder keeps the sign in C++, so negative turns are lifted into 0 to 359: -90 becomes
  // 270, and 450 becomes 90.
  std::int32_t turn = p.rotation % 360;
  if (turn < 0) turn += 360;
  const float w = p.width, h = p.height;
  // Operands a b c d e f take a point (u, v) of the unit square to (a*u + c*v + e, b*u + d*v + f).
  // For turn 90 with x=10, y=20, w=30, h=40, the image's bottom corners (0,0) and (1,0) land on
  // (40,20) and (40,60). That is the rectangle's right side, which is at the bottom once the page
  // is turned clockwise.
  switch (turn) {
    case 90:
      return {Operand::real(0), Operand::real(h),       Operand::real(-w),
              Operand::real(0), Operand::real(p.x + w), Operand::real(p.y)};
    case 180:
      return {Operand::real(-w), Operand::real(0),       Operand::real(0),
              Operand::real(-h), Operand::real(p.x + w), Operand::real(p.y + h)};
    case 270:
      return {Operand::real(0), Operand::real(-h),  Operand::real(w),
              Operand::real(0), Operand::real(p.x), Operand::real(p.y + h)};
    default:
      return {Operand::real(w), Operand::integer(0), Operand::integer(0),
              Operand::real(h), Operand::real(p.x),  Operand::real(p.y)};
  }
}

// number must be at least 1, which both callers check beforehand: 0 would pass the range test and
// wrap around in number - 1.
Result<ObjectRef> page_of(PdfDocument& doc, std::uint32_t number) {
  auto pages = doc::get_pages_or_err(doc);
  if (!pages) return fail(pages.error());
  if (number > pages->size()) {
    return fail(CoreError::invalid_argument("la página " + std::to_string(number) +
                                            " no existe en el PDF (tiene " +
                                            std::to_string(pages->size()) + ")"));
  }
  return (*pages)[number - 1];
}

Result<Bytes> sign(PdfDocument& doc, std::span<const std::uint8_t> image,
                   const SignaturePlacement& p) {
  auto found = page_of(doc, p.page);
  if (!found) return fail(found.error());
  const ObjectRef page = *found;
  auto xobject = images::image_xobject(doc, image);
  if (!xobject) return fail(xobject.error());
  // Pages can share or inherit one resource dictionary, so this page gets its own before anything
  // is added to it.
  if (auto s = doc::localize_page_resources(doc, page); !s) return fail(s.error());
  const std::string name = images::unique_xobject_name(doc, page, kXObjectBase);
  if (auto s = register_xobject(doc, page, name, xobject->id); !s) return fail(s.error());
  // The q and Q pair confines the matrix to this image, so content appended later is not moved or
  // scaled by it.
  const Operation ops[] = {
      {"q", {}},
      {"cm", image_matrix(p)},
      {"Do", {Operand::name(name)}},
      {"Q", {}},
  };
  if (auto s = stamp::append_content(doc, page, ops); !s) return fail(s.error());
  add_signature_keywords(doc);
  return doc::save_document(doc);
}

}  // namespace

void add_signature_keywords(PdfDocument& doc) {
  try {
    auto trailer = doc.trailer();
    auto info_entry = trailer.getKey("/Info");
    QPDFObjectHandle info;
    if (info_entry.isIndirect()) {
      auto target = doc::resolve(doc, info_entry);
      // A reference that leads to something other than a dictionary is left alone, and no marker
      // is written.
      if (!target || !target->isDictionary()) return;
      info = *target;
    } else if (info_entry.isDictionary()) {
      // A direct dictionary becomes an object of its own and the trailer is pointed at it, so the
      // edit below lands in what gets saved.
      info = doc.pdf().makeIndirectObject(info_entry);
      trailer.replaceKey("/Info", info);
    } else {
      info = doc.pdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", info);
    }
    // Keywords held in an object of their own are the user's keywords too.
    std::string current;
    if (auto kw = doc::resolve(doc, info.getKey("/Keywords")); kw && kw->isString())
      current = doc::decode_text_string(kw->getStringValue());
    // The probe is the first part of the marker, so signing again adds no second one, whatever the
    // existing marker says after that part.
    if (current.find(kKeywordsProbe) != std::string::npos) return;
    const std::string trimmed = utf8::encode(trim(utf8::decode(current)));
    // Existing keywords are kept in front: "  contract " becomes "contract", one space and the
    // marker.
    std::string keywords = trimmed.empty() ? std::string(kKeywordsMarker)
                                           : trimmed + " " + std::string(kKeywordsMarker);
    info.replaceKey("/Keywords", QPDFObjectHandle::newString(keyword_bytes(keywords)));
  } catch (const std::exception&) {
    // A broken information dictionary is left as it is; the stamp stands.
  }
}

Result<Bytes> add_visual_signature(std::span<const std::uint8_t> pdf,
                                   std::span<const std::uint8_t> image,
                                   const SignaturePlacement& placement) {
  if (image.empty()) return fail(CoreError::invalid_argument("la imagen de firma está vacía"));
  // Written as a negation so that NaN sizes are refused too.
  if (!(placement.width > 0) || !(placement.height > 0))
    return fail(CoreError::invalid_argument("width y height de la firma deben ser > 0"));
  // Infinity passes the test for being above zero, so it has to be caught here. Negative x and y
  // are accepted.
  if (!std::isfinite(placement.x) || !std::isfinite(placement.y) ||
      !std::isfinite(placement.width) || !std::isfinite(placement.height)) {
    return fail(CoreError::invalid_argument(
        "la posición y el tamaño de la firma deben ser números finitos"));
  }
  if (placement.page == 0)
    return fail(CoreError::invalid_argument("la página es 1-indexed: 0 no es una página válida"));
  auto doc = doc::load_document(pdf);
  if (!doc) return fail(doc.error());
  try {
    return sign(*doc, image, placement);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

Result<ShownPage> shown_page(std::span<const std::uint8_t> pdf, std::uint32_t page) {
  if (page == 0)
    return fail(CoreError::invalid_argument("la página es 1-indexed: 0 no es una página válida"));
  auto doc = doc::load_document(pdf);
  if (!doc) return fail(doc.error());
  try {
    auto found = page_of(*doc, page);
    if (!found) return fail(found.error());
    const stamp::PageView view = stamp::page_view(*doc, *found);
    return ShownPage{view.left, view.bottom, view.right, view.top,
                     static_cast<std::int32_t>(view.rotation)};
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

}  // namespace zv::visual_signature
